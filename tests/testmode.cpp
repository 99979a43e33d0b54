// Linked into every test that builds the window: QSettings and QStandardPaths use the test
// folders (~/.qttest), never the user's own settings. Set before main(), so that no test can
// read a setting first.
#include <QStandardPaths>

static const bool testMode = (QStandardPaths::setTestModeEnabled(true), true);
