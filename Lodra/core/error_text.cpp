#include "Lodra/core/error_text.h"

#include "Lodra/core/error_texts.h"
#include "Lodra/core/l10n.h"
#include "Nerova/core/module_file.h"

namespace lodra {

QString errorTemplate(nerova::ErrorReason reason, UILanguage language)
{
    const bool zh = language == UILanguage::zh;
    switch (reason) {
#define LODRA_ERROR_CASE(name, chinese, english) \
    case nerova::ErrorReason::name: return zh ? QStringLiteral(chinese) : QStringLiteral(english);
        LODRA_ERROR_TEXTS(LODRA_ERROR_CASE)
#undef LODRA_ERROR_CASE
    }
    return errorTemplate(nerova::ErrorReason::unknown, language);
}

namespace {

// The template's text with each placeholder replaced.
QString fill(const QString& text, const nerova::ErrorInfo& error)
{
    QString out;
    out.reserve(text.size() + 64);
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('{'), at);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('}'), open);
        if (close < 0) {
            out += text.mid(at);
            break;
        }
        out += text.mid(at, open - at);
        const QString name = text.mid(open + 1, close - open - 1);
        bool isNumber = false;
        const int index = name.toInt(&isNumber);
        if (name == QLatin1String("detail"))
            out += QString::fromStdString(error.detail);
        else if (isNumber && index >= 1 && static_cast<size_t>(index) <= error.args.size())
            out += QString::fromStdString(error.args[static_cast<size_t>(index - 1)]);
        else if (!isNumber)
            out += text.mid(open, close - open + 1); // not a placeholder
        at = close + 1;
    }
    return out;
}

// The template without "{detail}" and whatever only framed it: the ": " or
// "：" in front of it, or the brackets around it.
QString withoutDetail(QString text)
{
    for (const char16_t* frame : {u"（{detail}）", u" ({detail})", u"：{detail}", u": {detail}", u"{detail}"}) {
        const QString pattern = QString::fromUtf16(frame);
        if (text.contains(pattern))
            return text.remove(pattern);
    }
    return text;
}

} // namespace

QString errorText(const nerova::ErrorInfo& error, UILanguage language)
{
    // A module's fault is worded here, naming only its file; the path and
    // the loader's or the system's English stay in the log.
    if (error.reason == nerova::ErrorReason::enginesModuleUnavailable) {
        nerova::ErrorInfo worded{error.reason, {}, {}};
        if (const auto fault = nerova::moduleFaultFromArgs(error.args))
            worded.detail = L10n::of(language).moduleFault(*fault).toStdString();
        return fill(worded.detail.empty() ? withoutDetail(errorTemplate(error.reason, language))
                                          : errorTemplate(error.reason, language),
                    worded);
    }
    // A file operation whose errno is known is told by the disk's cause,
    // never by the system's text.
    if (error.reason == nerova::ErrorReason::fileSystem && !error.args.empty()) {
        bool isNumber = false;
        const int code = QString::fromStdString(error.args.front()).toInt(&isNumber);
        if (const auto cause = isNumber ? nerova::diskCauseOfErrno(code) : std::nullopt) {
            return withoutDetail(errorTemplate(error.reason, language))
                + (language == UILanguage::zh ? QStringLiteral("：") : QStringLiteral(": "))
                + L10n::of(language).diskCauseWords(*cause);
        }
    }
    QString text = errorTemplate(error.reason, language);
    if (error.detail.empty())
        text = withoutDetail(text);
    return fill(text, error);
}

QString errorText(const std::exception_ptr& error, UILanguage language)
{
    return errorText(nerova::errorInfo(error), language);
}

} // namespace lodra
