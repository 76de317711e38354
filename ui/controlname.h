#pragma once

#include <QObject>

namespace zarnel {

// Names a dialog control after what it holds, so that tests and tools find
// it by that name; the dialog template's numeric id stays beside it as the
// "controlId" property.
inline void NameControl(QObject* control, const char* name, int id) {
    control->setObjectName(name);
    control->setProperty("controlId", id);
}

}  // namespace zarnel
