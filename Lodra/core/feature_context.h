#pragma once
// What every feature object (live, files, dictation, models) is given of the
// application alike: the interface texts, the feedback to the user and the
// clock. The referenced objects outlive the features. Main thread.
#include "Lodra/core/feedback.h"
#include "Lodra/core/l10n.h"
#include "Lodra/core/ui_texts.h"

#include <QDateTime>

#include <functional>

namespace lodra {

struct FeatureContext {
    UiTexts& texts;
    Feedback& feedback;
    // Local time (tests inject their own).
    std::function<QDateTime()> now;

    // The texts of the interface language now.
    [[nodiscard]] const L10n& strings() const { return texts.strings(); }
};

} // namespace lodra
