#pragma once

#include <QByteArray>
#include <QFontDatabase>
#include <QString>
#include <QTest>

#include "core/logfont.h"

namespace zarnel::testing {

// Tests that compare pixels draw with a face they name rather than with
// whichever fixed-pitch font the machine falls back to. ZARNEL_TEST_FONT
// names it (tests/CMakeLists.txt runs those programs once more with a face
// of other proportions); unset, it is DejaVu Sans Mono.
inline QString TestFontFace() {
    const QByteArray face = qgetenv("ZARNEL_TEST_FONT");
    return face.isEmpty() ? QStringLiteral("DejaVu Sans Mono") : QString::fromUtf8(face);
}

// Needs the application object.
inline bool TestFontInstalled() {
    return QFontDatabase::families().contains(TestFontFace());
}

// The face goes into the settings record, as a font chosen in the dialog
// would; the view picks it up at its next paint.
inline void UseTestFont(LogFont& font) {
    font.setLfFaceName(TestFontFace().toStdString());
}

}  // namespace zarnel::testing

// Skips the calling test function where the named face is not installed.
#define ZARNEL_SKIP_WITHOUT_TEST_FONT()                                               \
    do {                                                                              \
        if (!zarnel::testing::TestFontInstalled()) {                                  \
            QSKIP(qPrintable(zarnel::testing::TestFontFace() + " is not installed")); \
        }                                                                             \
    } while (false)
