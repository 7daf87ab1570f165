#include "Lodra/updates/feed_update_controller.h"

#include <QCoreApplication>

namespace lodra {

FeedUpdateController::FeedUpdateController(UpdaterOptions options, std::optional<QString> feedOverride)
    : feedOverride_(std::move(feedOverride))
    , updater_(std::move(options), *this, prompt_)
{
    // A downloaded update takes the installed folder's place as the
    // application quits.
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &context_, [this] { updater_.installOnQuit(); });
}

FeedUpdateController::~FeedUpdateController() = default;

void FeedUpdateController::setOnManualCheckResult(std::function<void(ManualCheckResult)> handler)
{
    onManualCheckResult_ = std::move(handler);
}

void FeedUpdateController::setOnPhaseChanged(std::function<void()> handler)
{
    onPhaseChanged_ = std::move(handler);
}

void FeedUpdateController::startUpdater()
{
    updater_.startUpdater();
}

void FeedUpdateController::performPrimaryAction()
{
    switch (phase_.kind) {
    case Phase::Kind::available:
        updater_.checkForUpdates();
        return;
    case Phase::Kind::ready:
        if (immediateInstall_)
            immediateInstall_();
        else
            updater_.checkForUpdates();
        return;
    case Phase::Kind::downloading:
    case Phase::Kind::idle:
        return;
    }
}

void FeedUpdateController::checkNow()
{
    if (phase_.kind != Phase::Kind::idle) {
        performPrimaryAction();
        return;
    }
    if (updater_.sessionInProgress())
        return;
    manualCheckInFlight_ = true;
    updater_.checkForUpdatesInBackground();
}

void FeedUpdateController::post(std::function<void()> change)
{
    QMetaObject::invokeMethod(&context_, std::move(change), Qt::QueuedConnection);
}

void FeedUpdateController::setPhase(Phase phase)
{
    phase_ = std::move(phase);
    if (onPhaseChanged_)
        onPhaseChanged_();
}

void FeedUpdateController::finishManualCheck(ManualCheckResult result)
{
    if (!manualCheckInFlight_)
        return;
    manualCheckInFlight_ = false;
    if (onManualCheckResult_)
        onManualCheckResult_(result);
}

void FeedUpdateController::didFindValidUpdate(const AppcastItem& item)
{
    post([this, version = item.displayVersionString()] {
        manualCheckInFlight_ = false;
        if (!isReady())
            setPhase({Phase::Kind::downloading, version});
    });
}

void FeedUpdateController::willHandleShowingUpdate(bool, const AppcastItem& item, bool userInitiated)
{
    if (userInitiated)
        return;
    post([this, version = item.displayVersionString()] {
        if (!isReady())
            setPhase({Phase::Kind::available, version});
    });
}

void FeedUpdateController::willInstallUpdateOnQuit(const AppcastItem& item, std::function<void()> immediateInstall)
{
    post([this, version = item.displayVersionString(), block = std::move(immediateInstall)] {
        immediateInstall_ = block;
        setPhase({Phase::Kind::ready, version});
    });
}

void FeedUpdateController::didNotFindUpdate()
{
    post([this] {
        if (!isReady())
            setPhase({});
        finishManualCheck(ManualCheckResult::upToDate);
    });
}

void FeedUpdateController::didAbortWithError(const UpdateError& error)
{
    const ManualCheckResult result =
        error.kind == UpdateError::Kind::notConfigured ? ManualCheckResult::notSetUp : ManualCheckResult::failed;
    post([this, result] {
        if (!isReady())
            setPhase({});
        finishManualCheck(result);
    });
}

void FeedUpdateController::userDidMakeChoice(UpdatePrompt::Choice choice, const AppcastItem& item)
{
    // The window's answer: a skipped version is no longer offered, one put
    // off stays on offer; an install goes on downloading.
    if (choice == UpdatePrompt::Choice::install)
        return;
    post([this, choice, version = item.displayVersionString()] {
        if (isReady())
            return;
        if (choice == UpdatePrompt::Choice::skip)
            setPhase({});
        else
            setPhase({Phase::Kind::available, version});
    });
}

} // namespace lodra
