import QtQuick
import QtTest
import Lodra

// The sign-in screen's two faces: a click on a provider shows the waiting
// card with its logo; Reopen reaches only the provider in flight; Cancel ends
// the wait and brings back the sign-in card.
Item {
    id: scene
    width: 1240
    height: 800

    LoginGateView {
        id: gate
        anchors.fill: parent
    }

    TestCase {
        name: "LoginGate"
        when: windowShown

        function named(name) {
            return findChild(gate, name);
        }

        function clickOn(name) {
            const item = named(name);
            verify(item && item.visible, name);
            mouseClick(item, item.width / 2, item.height / 2);
        }

        function test_waitingCardReopensAndCancels() {
            compare(named("signInCard").visible, true);
            compare(named("waitingCard").visible, false);

            clickOn("googleButton");
            compare(AppStore.account.authInFlight, true);
            compare(named("waitingCard").visible, true);
            compare(named("signInCard").visible, false);
            compare(named("waitingGoogleLogo").visible, true);
            compare(named("waitingAppleLogo").visible, false);

            clickOn("reopenButton");
            compare(probe.googleReopens, 1);
            compare(probe.appleReopens, 0);

            clickOn("cancelButton");
            compare(AppStore.account.authInFlight, false);
            compare(probe.googleCancels, 1);
            compare(probe.appleCancels, 1); // always both
            compare(named("signInCard").visible, true);
            compare(AppStore.toaster.visible, false);

            clickOn("appleButton");
            compare(named("waitingAppleLogo").visible, true);
            compare(named("waitingGoogleLogo").visible, false);
            clickOn("reopenButton");
            compare(probe.appleReopens, 1);
            compare(probe.googleReopens, 1);
            clickOn("cancelButton");
            compare(named("signInCard").visible, true);
        }
    }
}
