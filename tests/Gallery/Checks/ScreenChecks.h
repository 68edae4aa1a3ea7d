// What the gallery checks in every drawn screen state, read from the widgets rather than the pixels:
//
// - cut text: no visible control is narrower or shorter than the measured size of the text it shows (a label's
//   own size for its text, a wrapped label's height for its width, a button's title and image, a field's line,
//   a text view that hides the rest of its text without a scroll bar);
// - zero size: no visible widget that holds text is zero wide or zero high;
// - contrast: text against the background it is drawn on (the window, the filled widgets and the layers below
//   it) is at least 4.5:1, or 3:1 for large text (18 pt, or 14 pt bold); disabled controls are exempt;
// - keyboard and screen reader: every visible, enabled control (a button, check box, radio button, slider,
//   field, combo box or link by its accessible role) takes Tab focus and has an accessible name;
// - Qt warnings: nothing Qt warns about (a painter, a style sheet) while the state is built and drawn.
//
// Each finding names the widget by its object names from the drawn view down, its class and its text.
#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

class QColor;
class QWidget;

namespace hearthcore::gallery {

enum class FindingKind { cutText, zeroSize, lowContrast, unfocusable, unnamed, qtWarning };
const char *name(FindingKind kind);

struct Finding {
    FindingKind kind;
    QString widget;  // empty for a Qt warning
    QString detail;
};

struct CheckOptions {
    // A state caught part-way through an animation: text shown at less than full opacity is not held to the
    // contrast rule, nor text partly slid out of view to the cut-text rule (it is on its way in or out); a
    // control too small for its own text is still a finding.
    bool inMotion = false;
};

// Every finding of the widget checks over the shown view `root` and its children.
std::vector<Finding> checkWidgets(const QWidget &root, const CheckOptions &options = {});

// Collects the warnings Qt reports while it lives (and shows none); only one capture at a time.
class QtWarningCapture {
public:
    QtWarningCapture();
    ~QtWarningCapture();
    QtWarningCapture(const QtWarningCapture &) = delete;
    QtWarningCapture &operator=(const QtWarningCapture &) = delete;
    // The warnings so far, as findings, each distinct message once; the capture starts afresh.
    std::vector<Finding> take();

private:
    QtMessageHandler previous_;
};

// One line per finding: "<kind>: <widget>: <detail>".
QString describe(const Finding &finding);

}  // namespace hearthcore::gallery
