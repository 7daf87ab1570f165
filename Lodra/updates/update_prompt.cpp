#include "Lodra/updates/update_prompt.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

namespace lodra {
namespace {

// A document that loads nothing its HTML names: no style sheet (which the
// parser would read while it parses, from any file the notes name) and no
// image, from a file or the network.
class NotesDocument : public QTextDocument {
public:
    NotesDocument()
    {
        setResourceProvider([](const QUrl&) { return QVariant(); });
    }

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

QString plainNotes(const QString& notes)
{
    QString text;
    if (Qt::mightBeRichText(notes)) {
        // Only the text: nothing the notes link to (images, styles) is
        // loaded. List items keep a bullet.
        NotesDocument document;
        document.setHtml(notes);
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            if (!text.isEmpty())
                text += QLatin1Char('\n');
            if (block.textList() && !block.text().trimmed().isEmpty())
                text += QStringLiteral("• ");
            text += block.text();
        }
    } else {
        text = notes;
    }
    // Feeds indent their CDATA: drop the indentation and runs of blank lines.
    static const QRegularExpression indent(QStringLiteral("^[ \\t]+"), QRegularExpression::MultilineOption);
    static const QRegularExpression blankRuns(QStringLiteral("\\n{3,}"));
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    text.replace(QChar::ObjectReplacementCharacter, QString());
    text.remove(indent);
    text.replace(blankRuns, QStringLiteral("\n\n"));
    return text.trimmed();
}

} // namespace

UpdatePrompt::UpdatePrompt(QObject* parent)
    : QObject(parent)
{
}

void UpdatePrompt::showOffer(const QString& version, const QString& currentVersion, const QString& releaseNotes)
{
    mode_ = QStringLiteral("offer");
    version_ = version;
    currentVersion_ = currentVersion;
    notes_ = plainNotes(releaseNotes);
    messageKey_.clear();
    emit changed();
}

void UpdatePrompt::showMessage(const QString& messageKey)
{
    mode_ = QStringLiteral("message");
    messageKey_ = messageKey;
    emit changed();
}

void UpdatePrompt::hide()
{
    if (mode_ == QStringLiteral("hidden"))
        return;
    mode_ = QStringLiteral("hidden");
    emit changed();
}

void UpdatePrompt::dismiss()
{
    if (mode_ == QStringLiteral("offer")) {
        choose(Choice::later);
        return;
    }
    hide();
}

void UpdatePrompt::choose(Choice choice)
{
    if (mode_ != QStringLiteral("offer"))
        return; // a second click, or a click on a closing window
    hide();
    if (onChoice_)
        onChoice_(choice);
}

} // namespace lodra
