#include "Lodra/updates/updates.h"

#include "Lodra/core/toaster.h"
#include "Lodra/core/ui_texts.h"

#include <QPointer>

namespace lodra {

Updates::Updates(std::unique_ptr<UpdateController> controller, Toaster& toaster, const UiTexts& texts, QObject* parent)
    : QObject(parent)
    , controller_(std::move(controller))
    , toaster_(toaster)
    , texts_(texts)
{
    Q_ASSERT(controller_);
    controller_->setOnPhaseChanged([self = QPointer<Updates>(this)] {
        if (self)
            emit self->phaseChanged();
    });
}

Updates::~Updates() = default;

QString Updates::phase() const
{
    switch (controller_->phase().kind) {
    case UpdateController::Phase::Kind::idle: return QStringLiteral("idle");
    case UpdateController::Phase::Kind::available: return QStringLiteral("available");
    case UpdateController::Phase::Kind::downloading: return QStringLiteral("downloading");
    case UpdateController::Phase::Kind::ready: return QStringLiteral("ready");
    }
    return QStringLiteral("idle");
}

void Updates::start()
{
    controller_->setOnManualCheckResult([self = QPointer<Updates>(this)](UpdateController::ManualCheckResult result) {
        if (!self)
            return;
        const L10n& t = self->texts_.strings();
        switch (result) {
        case UpdateController::ManualCheckResult::upToDate: self->toaster_.show(t.updUpToDate); return;
        case UpdateController::ManualCheckResult::notSetUp: self->toaster_.show(t.updErrNotConfigured); return;
        case UpdateController::ManualCheckResult::failed: self->toaster_.show(t.updCheckFailed); return;
        }
    });
    controller_->startUpdater();
}

} // namespace lodra
