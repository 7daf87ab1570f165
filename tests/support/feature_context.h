#pragma once
// What a feature object is given of the application, for tests: texts in one
// language, a toaster whose toasts are kept in order, sound settings that
// only count their openings, and a clock the test sets.
#include "Lodra/core/feature_context.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

namespace lodra::test {

struct TestFeatureContext {
    explicit TestFeatureContext(UILanguage language = UILanguage::en)
        : texts(language, nullptr)
    {
        QObject::connect(&toaster, &Toaster::changed, [this] {
            if (toaster.visible())
                toasts << toaster.text();
        });
    }
    TestFeatureContext(const TestFeatureContext&) = delete;
    TestFeatureContext& operator=(const TestFeatureContext&) = delete;

    FeatureContext context()
    {
        return {texts, feedback, [this] { return clock; }};
    }

    UiTexts texts;
    Toaster toaster{2600};
    int settingsOpened = 0;
    Feedback feedback{toaster, [this] {
                          ++settingsOpened;
                          return true;
                      }};
    QStringList toasts; // every toast shown, in order
    QDateTime clock{QDate(2026, 3, 1), QTime(10, 0)};
};

} // namespace lodra::test
