// The application object of widget tests and the gallery: a QApplication on the platform the environment names
// (offscreen when none is named and there is no display), with the DejaVu faces as the application font so text
// measures the same everywhere.
#pragma once

class QApplication;

namespace hearthcore::desktop {

QApplication &testApplication();

}  // namespace hearthcore::desktop
