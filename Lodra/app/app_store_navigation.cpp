// The store's navigation: which screen shows, its title, and where back goes.
#include "Lodra/app/app_store.h"

namespace lodra {
namespace {

const char* viewNames[] = {"live", "files", "dictation", "settings", "detail", "history"};

} // namespace

// ---- navigation ----

void AppStore::setView(AppView view)
{
    if (view == view_)
        return;
    view_ = view;
    emit viewChanged();
    emit currentTitleChanged();
}

QString AppStore::viewName() const
{
    return QString::fromLatin1(viewNames[static_cast<int>(view_)]);
}

void AppStore::setViewName(const QString& name)
{
    for (int i = 0; i < 6; ++i) {
        if (name == QLatin1String(viewNames[i])) {
            setView(static_cast<AppView>(i));
            return;
        }
    }
}

void AppStore::goBack()
{
    setView(previousView_);
}

void AppStore::showHistory()
{
    if (view_ != AppView::history)
        previousView_ = view_;
    setView(AppView::history);
}

QString AppStore::currentTitle() const
{
    const L10n& t = strings();
    switch (view_) {
    case AppView::live: return t.navLive;
    case AppView::files: return t.navFiles;
    case AppView::dictation: return t.navDictation;
    case AppView::settings: return t.navSettings;
    case AppView::detail: {
        const auto& shown = library_->actions()->selectedRecord();
        return shown ? shown->title : QString();
    }
    case AppView::history: return t.historyHeader;
    }
    return {};
}

} // namespace lodra
