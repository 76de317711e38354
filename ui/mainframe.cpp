/*
 * Builds the main window in two stages and ties its parts together. The constructor makes the
 * parts that carry data (view, find bar, capture, send line, line controls), and OnCreate then
 * adds the toolbar, menus and status panes that drive or show them, so it needs a finished
 * constructor. Menu commands with an id are entered in actions_, from which the toolbar and the
 * view's context menu take the same QAction, so one connection serves all the places a command
 * appears. The view and line options store the user's choice in app_.extra and then tell the view
 * or the worker's shared flag. On destruction the view is stopped first, while the objects it
 * reports to still exist.
 */
#include "ui/mainframe.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDockWidget>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "core/zarnelapp.h"
#include "display/highlighter.h"
#include "display/zarnelview.h"
#include "send/sendlinebar.h"
#include "serial/portlink.h"
#include "ui/bytepath.h"
#include "ui/capturecontrol.h"
#include "ui/commands.h"
#include "ui/findbar.h"
#include "ui/highlightdialog.h"
#include "ui/linecontrols.h"
#include "ui/portpane.h"
#if ZARNEL_HAVE_PLOT
#include "ui/plotwindow.h"
#endif
#include "ui/qtmessagebox.h"
#include "ui/viewpanes.h"
#include "ui/zarneldoc.h"

namespace zarnel {

namespace {

// Pairs a button with the command whose id OnCreate looks up in actions_, so a command listed here
// must also be added by BuildMenus.
struct ToolbarButton {
    const commands::Command* command;
    const char* icon;
};

// The toolbar's buttons, in order.
constexpr ToolbarButton kToolbarButtons[] = {
    {&commands::kPortSettings, ":/icons/port-settings.svg"},
    {&commands::kScreenSettings, ":/icons/screen-settings.svg"},
    {&commands::kSend, ":/icons/send.svg"},
    {&commands::kClear, ":/icons/clear.svg"},
    {&commands::kAbout, ":/icons/about.svg"},
};

// Status bar panes after the message pane: identifier and the text shown
// while the lock key is on.
constexpr std::pair<int, const char*> kIndicatorPanes[] = {
    {59137, "CAP"},
    {59138, "NUM"},
    {59139, "SCRL"},
};

// Used only when LockKeys asks for polling: the panes are then read four times a second and may
// lag a key press by up to a quarter of a second.
constexpr int kIndicatorPollMs = 250;
// How long a word from the view (a copy refused or cancelled) stays.
constexpr int kToldMs = 10000;

}  // namespace

// The order of creation matters: whatever must hear of the port from its start (a reopened plot,
// the port pane) is in place before the view is made. The find bar and the send line come after
// the view because both use view_. app, path and document are kept as references and must outlive
// the frame; the destructor still uses path.
CMainFrame::CMainFrame(CZarnelApp& app, BytePath& path, CZarnelDoc& document)
    : app_(app), document_(document), path_(path) {
    setObjectName("mainFrame");
    setWindowIcon(QIcon(":/icons/zarnel.svg"));
    setWindowTitle(texts::kAppTitle);
#if ZARNEL_HAVE_PLOT
    // A plot that was open at the last exit opens again: it joins the bus
    // before the view starts the port, and is shown with the frame.
    if (app.extra.plot.open) {
        plotWindow_ = new CPlotWindow(app_, this);
        plotWindow_->Join();
    }
#endif
    // The worker tells the port pane of the port from its first open on.
    portPane_ = new PortPane(app, this);
    path.link().SetEvents(portPane_);
    // The view with the find bar under it; the send line docks below both.
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    view_ = new CZarnelView(app, path, path.lines(), central);
    view_->setObjectName("monitorView");
    // With a stretch of 1 here and none for the find bar, the view takes all the height the bar
    // leaves, and gets it back when the bar is hidden.
    column->addWidget(view_, 1);
    findBar_ = new CFindBar(app, *view_, central);
    column->addWidget(findBar_);
    setCentralWidget(central);
    capture_ = new CaptureControl(app, this);
    CreateSendLine(path);
    // A title goes from the view to the document, and returns through titleChanged to
    // UpdateCaption, so the caption shows what the document announces, not what the view sent.
    connect(view_, &CZarnelView::documentTitle, &document_, &CZarnelDoc::SetTitle);
    lineControls_ = new LineControls(app, path, this);
    connect(&document_, &CZarnelDoc::titleChanged, this, &CMainFrame::UpdateCaption);
}

CMainFrame::~CMainFrame() {
    // The view stops the worker as it goes; do it while the frame is whole.
    if (view_ != nullptr) {
        view_->OnDestroy();
    }
    // The port pane is a child of the frame and is deleted after this body has run; without this
    // the link would keep a pointer to a deleted object. It comes after OnDestroy so that the
    // worker has already stopped reporting.
    path_.link().SetEvents(nullptr);
}

// The send line can refuse the close; the event is then ignored and the window stays open. The
// Exit command calls close() and so passes through here too.
void CMainFrame::closeEvent(QCloseEvent* event) {
    if (sendLine_ != nullptr && !sendLine_->MayExit()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// Adds a command to menu and enters it in actions_ under id, where Action finds it. text, prompt
// and tooltip must not be null, since the first characters of the last two are read to see whether
// they are empty. An id used twice would leave only the later action to be found.
QAction* CMainFrame::AddCommand(QMenu* menu, int id, const char* text, const char* prompt,
                                const char* tooltip) {
    auto* action = menu->addAction(QString::fromUtf8(text));
    // An empty prompt must still replace the pane's text, not fall back to
    // "Ready": a blank does that.
    action->setStatusTip(prompt[0] != '\0' ? QString::fromUtf8(prompt) : QStringLiteral(" "));
    // Without a tooltip of its own the action keeps Qt's default, which is made from its text.
    if (tooltip[0] != '\0') {
        action->setToolTip(QString::fromUtf8(tooltip));
    }
    action->setData(id);
    actions_[id] = action;
    return action;
}

// The menus stand on the bar in the order they are created here: Main, Edit, View, Line, Record,
// Help. toolBar_ must exist already, as its toggle action goes into the View menu. Port Settings,
// Screen Settings, Send, About and Help are only created here, not connected; they can be reached
// by id through Action.
void CMainFrame::BuildMenus() {
    using namespace commands;
    QMenu* main = menuBar()->addMenu("&Main");
    AddCommand(main, kPortSettings.id, kPortSettings.menuText, kPortSettings.prompt,
               kPortSettings.tooltip);
    AddCommand(main, kScreenSettings.id, kScreenSettings.menuText, kScreenSettings.prompt,
               kScreenSettings.tooltip);
    AddCommand(main, kSend.id, kSend.menuText, kSend.prompt, kSend.tooltip);
    main->addSeparator();
    QAction* exit = AddCommand(main, kExit.id, kExit.menuText, kExit.prompt, kExit.tooltip);
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu("&Edit");
    QAction* copyAll =
        AddCommand(edit, kCopyAll.id, kCopyAll.menuText, kCopyAll.prompt, kCopyAll.tooltip);
    connect(copyAll, &QAction::triggered, view_, &CZarnelView::OnCopyAll);
    AddEditExtras(edit);
    AddFindItems(edit);
    AddHighlightItem(edit);

    QMenu* viewMenu = menuBar()->addMenu("&View");
    // The toolbar's own action keeps its tick right however the bar is shown or hidden. As
    // AddCommand would make a new action, this one is filled in and entered in actions_ by hand.
    QAction* toolbarToggle = toolBar_->toggleViewAction();
    toolbarToggle->setText(kToolbar.menuText);
    toolbarToggle->setStatusTip(kToolbar.prompt);
    toolbarToggle->setData(kToolbar.id);
    viewMenu->addAction(toolbarToggle);
    actions_[kToolbar.id] = toolbarToggle;
    QAction* statusToggle = AddCommand(viewMenu, kStatusBar.id, kStatusBar.menuText,
                                       kStatusBar.prompt, kStatusBar.tooltip);
    statusToggle->setCheckable(true);
    statusToggle->setChecked(true);
    // Connected after the tick is set, so building the menu does not touch the bar. The link runs
    // one way: hiding the bar from elsewhere would not clear the tick.
    connect(statusToggle, &QAction::toggled, statusBar(), &QWidget::setVisible);
    QAction* clear =
        AddCommand(viewMenu, kClear.id, kClear.menuText, kClear.prompt, kClear.tooltip);
    // One Clear reaches three receivers, in the order connected: the view, the line error counts,
    // then the capture's counters. The toolbar button and the context menu use this same action,
    // so they clear all three as well.
    connect(clear, &QAction::triggered, view_, &CZarnelView::OnClear);
    connect(clear, &QAction::triggered, lineControls_, &LineControls::ResetErrors);
    connect(clear, &QAction::triggered, capture_, &CaptureControl::OnCountersCleared);
    AddViewExtras(viewMenu);
    AddSendLineItems(viewMenu);
    AddCharacterColumnItem(viewMenu);
    AddPlotItem(viewMenu);
    AddAnsiColoursItem(viewMenu);
    // Must follow the items above: it reuses copy_, selectAll_ and follow_, and looks up Copy All
    // and Clear in actions_.
    AddViewContextMenu();

    lineControls_->AddMenu(menuBar());
    AddRecordMenu();

    QMenu* help = menuBar()->addMenu("&Help");
    AddCommand(help, kAbout.id, kAbout.menuText, kAbout.prompt, kAbout.tooltip);
    AddCommand(help, kHelp.id, kHelp.menuText, kHelp.prompt, kHelp.tooltip);
}

// These two items have no command id, so copy_ and selectAll_ hold them for the context menu
// instead of actions_.
void CMainFrame::AddEditExtras(QMenu* edit) {
    // Ctrl+C works anywhere in the window, the send line's own selection
    // aside; with nothing selected in the view it copies every line.
    copy_ = edit->addAction("Copy");
    copy_->setObjectName("copy");
    copy_->setStatusTip("Copy the selected data, or every line when nothing is selected");
    copy_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    copy_->setShortcutContext(Qt::WindowShortcut);
    connect(copy_, &QAction::triggered, view_, &CZarnelView::OnCopy);
    selectAll_ = edit->addAction("Select All");
    selectAll_->setObjectName("selectAll");
    selectAll_->setStatusTip("Select every line");
    selectAll_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    selectAll_->setShortcutContext(Qt::WindowShortcut);
    connect(selectAll_, &QAction::triggered, view_, &CZarnelView::OnSelectAll);
}

void CMainFrame::AddViewContextMenu() {
    auto* find = new QAction("Find...", view_);
    find->setObjectName("findFromView");
    find->setStatusTip("Search the lines shown");
    // The item only raises the view's own signal, and the connection below opens the find bar, so
    // a request raised by the view itself takes the same path.
    connect(find, &QAction::triggered, view_, &CZarnelView::findRequested);
    connect(view_, &CZarnelView::findRequested, findBar_, &CFindBar::Open);
    auto* separator = new QAction(view_);
    separator->setSeparator(true);
    view_->addActions({copy_, Action(commands::kCopyAll.id), selectAll_, find, separator,
                       Action(commands::kClear.id), follow_});
    // With this policy Qt builds the menu from the view's action list, in the order added. Since
    // most are the menu bar's own actions, their ticks and enabled states agree in both places.
    view_->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CMainFrame::AddFindItems(QMenu* editMenu) {
    editMenu->addSeparator();
    const struct {
        const char* name;
        const char* text;
        const char* prompt;
        QKeySequence keys;
        // A pointer to the CFindBar member to run, so that one loop can connect every row to
        // findBar_.
        void (CFindBar::*slot)();
    } items[] = {
        {"editFind", "Find...", "Find text or hex bytes in the lines shown",
         QKeySequence(Qt::CTRL | Qt::Key_F), &CFindBar::Open},
        {"editFindNext", "Find Next", "Show the next match", QKeySequence(Qt::Key_F3),
         &CFindBar::FindNext},
        {"editFindPrevious", "Find Previous", "Show the previous match",
         QKeySequence(Qt::SHIFT | Qt::Key_F3), &CFindBar::FindPrevious},
    };
    for (const auto& item : items) {
        QAction* action = editMenu->addAction(item.text);
        action->setObjectName(item.name);
        action->setStatusTip(item.prompt);
        action->setShortcut(item.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, findBar_, item.slot);
    }
}

void CMainFrame::AddHighlightItem(QMenu* editMenu) {
    // The stored rules take effect here, at start-up, without the dialog ever being opened.
    view_->SetHighlighter(std::make_shared<Highlighter>(app_.extra.highlightRules));
    editMenu->addSeparator();
    QAction* rules = editMenu->addAction("Highlight Rules...");
    rules->setObjectName("editHighlightRules");
    rules->setStatusTip("Colour the text that patterns match in the lines shown");
    connect(rules, &QAction::triggered, this, [this] {
        auto* dialog = new CHighlightRulesDialog(app_.extra.highlightRules,
                                                 view_->HighlightRulesStopped(), this);
        // open() returns at once and the dialog lives on, so it must delete itself when closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::accepted, this, [this, dialog] {
            // Runs only on acceptance; a cancelled dialog leaves the stored rules and the view
            // alone. The view is given a new Highlighter instead of having the one in use altered.
            app_.extra.highlightRules = dialog->Rules();
            view_->SetHighlighter(std::make_shared<Highlighter>(app_.extra.highlightRules));
        });
        dialog->open();
    });
}

void CMainFrame::AddViewExtras(QMenu* viewMenu) {
    viewMenu->addSeparator();
    QAction* follow = viewMenu->addAction("Follow New Data");
    follow_ = follow;
    follow->setObjectName("followNewData");
    follow->setStatusTip("Keep the newest line in sight");
    follow->setCheckable(true);
    // Set before the connections below, so restoring the stored choice does not call back into the
    // view.
    follow->setChecked(app_.extra.followNewData);
    connect(follow, &QAction::toggled, view_, &CZarnelView::SetFollowNewData);
    // The item and the view update each other without looping, because setChecked emits toggled
    // only on a real change. If the view reports false, the item unticks and calls
    // SetFollowNewData(false); a second report of false finds it already unticked and ends there.
    connect(view_, &CZarnelView::followNewDataChanged, follow, &QAction::setChecked);
    // End in the view follows again; Ctrl+End does anywhere in the window,
    // the send line included, whose plain End stays its own.
    auto* followKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_End), this);
    followKey->setContext(Qt::WindowShortcut);
    connect(followKey, &QShortcut::activated, view_, &CZarnelView::ResumeFollowing);

    QMenu* encoding = viewMenu->addMenu("Text Encoding");
    encoding->setObjectName("textEncoding");
    // The group is exclusive, as QActionGroup is by default: ticking one choice unticks the other.
    auto* group = new QActionGroup(encoding);
    const std::pair<const char*, TextEncoding> choices[] = {
        {"Latin-1", TextEncoding::Latin1},
        {"UTF-8", TextEncoding::Utf8},
    };
    for (const auto& [text, value] : choices) {
        QAction* choice = encoding->addAction(text);
        choice->setObjectName(QString("encoding-") + text);
        choice->setCheckable(true);
        choice->setChecked(app_.extra.textEncoding == value);
        group->addAction(choice);
        // triggered, not toggled: picking UTF-8 also unticks Latin-1, and a toggled handler there
        // would run too and store Latin-1. triggered comes only from the choice picked.
        connect(choice, &QAction::triggered, this, [this, value] {
            app_.extra.textEncoding = value;
            view_->OnTextEncodingChanged();
        });
    }

    QMenu* floatStyle = viewMenu->addMenu("Float Style");
    floatStyle->setObjectName("floatStyle");
    auto* styles = new QActionGroup(floatStyle);
    const std::pair<const char*, bool> styleChoices[] = {{"Fixed", false}, {"Shortest", true}};
    for (const auto& [text, shortest] : styleChoices) {
        QAction* choice = floatStyle->addAction(text);
        choice->setObjectName(QString("floatStyle-") + text);
        choice->setStatusTip(shortest ? "FLOAT units in the shortest text that reads back the same"
                                      : "FLOAT units with six decimals");
        choice->setCheckable(true);
        choice->setChecked(app_.extra.floatShortest == shortest);
        styles->addAction(choice);
        // From the next unit on, as the character column.
        connect(choice, &QAction::triggered, this, [this, shortest = shortest] {
            // Stored before the call, because ApplyLineFraming is not handed the new value.
            app_.extra.floatShortest = shortest;
            view_->ApplyLineFraming();
        });
    }
}

void CMainFrame::AddCharacterColumnItem(QMenu* viewMenu) {
    QAction* column = viewMenu->addAction("Show Characters Beside Units");
    column->setObjectName("charColumn");
    column->setStatusTip("End HEX, DEC and BINARY lines of 1-byte units with their bytes as text");
    column->setCheckable(true);
    // Ticked before the connect, so that building the menu does not set off ApplyLineFraming.
    column->setChecked(app_.extra.charColumn);
    // From the next line on; the lines shown stay as they are.
    connect(column, &QAction::toggled, this, [this](bool on) {
        app_.extra.charColumn = on;
        view_->ApplyLineFraming();
    });
}

void CMainFrame::AddRecordMenu() {
    recordMenu_ = menuBar()->addMenu("&Record");
    recordMenu_->setObjectName("recordMenu");
    capture_->AddMenuItems(recordMenu_);
}

void CMainFrame::CreateSendLine(WorkerControl& worker) {
    // The bar gets a function that makes a message box for a given owner, so each box can belong
    // to the widget that needs it and is freed by whoever asked for it.
    sendLine_ = new CSendLineBar(
        app_, worker, [](QWidget* owner) { return std::make_unique<QtMessageBox>(owner); });
    sendLineDock_ = new QDockWidget("Send Line", this);
    sendLineDock_->setObjectName("sendLineDock");
    // No title bar to move, float or close it by: it stays under the view,
    // shown and hidden by its View item.
    // Closable only so that its View item works.
    sendLineDock_->setFeatures(QDockWidget::DockWidgetClosable);
    sendLineDock_->setAllowedAreas(Qt::BottomDockWidgetArea);
    // An empty widget takes the place of the standard title bar, which a dock would otherwise
    // draw.
    sendLineDock_->setTitleBarWidget(new QWidget(sendLineDock_));
    sendLineDock_->setWidget(sendLine_);
    addDockWidget(Qt::BottomDockWidgetArea, sendLineDock_);
    // Restores the user's last choice, which the View item's handler keeps in app_.extra.
    sendLineDock_->setHidden(!app_.extra.sendLineVisible);
    // The view keeps the keyboard at start, as before the send line.
    view_->setFocus();
}

void CMainFrame::AddSendLineItems(QMenu* viewMenu) {
    // The dock's own action, so that the window's context menu, which
    // lists the dock too, stays in step with the View item.
    QAction* shown = sendLineDock_->toggleViewAction();
    shown->setObjectName("sendLineShown");
    shown->setStatusTip("Show or hide the line for typing data to send");
    viewMenu->addAction(shown);
    // Only the user's choice is kept: the dock is hidden too while the
    // window closes.
    connect(shown, &QAction::triggered, this, [this](bool on) { app_.extra.sendLineVisible = on; });
    // Ctrl+L puts the keyboard in the send line, showing it if need be.
    auto* focusKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    focusKey->setContext(Qt::WindowShortcut);
    connect(focusKey, &QShortcut::activated, this, [this, shown] {
        if (!shown->isChecked()) {
            // trigger() and not show(): it moves the tick and also runs the handler above, so the
            // line opened by the key is remembered as shown. The focus follows afterwards, as a
            // hidden input could not take it.
            shown->trigger();
        }
        sendLine_->FocusInput();
    });

    QAction* echo = viewMenu->addAction("Echo Sent Data");
    echo->setObjectName("echoSentData");
    echo->setStatusTip("Show the data sent in the view, on lines marked >>");
    echo->setCheckable(true);
    echo->setChecked(app_.extra.echoSentData);
    // The choice is kept twice: in app_.extra as the setting, and in an atomic that other threads
    // can read without a lock. It is stored here once by hand because the tick was set before the
    // handler was connected. Relaxed order is enough, since no other data is published along with
    // the flag.
    app_.echoSentData.store(app_.extra.echoSentData, std::memory_order_relaxed);
    connect(echo, &QAction::toggled, this, [this](bool on) {
        app_.extra.echoSentData = on;
        app_.echoSentData.store(on, std::memory_order_relaxed);
    });
}

// The action is made in every build, because OnCreate puts it on the toolbar and checks its icon
// either way. Without the plot it is greyed and its tips say why.
void CMainFrame::AddPlotItem(QMenu* viewMenu) {
    viewMenu->addSeparator();
    plotAction_ = viewMenu->addAction(QIcon(":/icons/plot.svg"), "Plot");
    plotAction_->setObjectName("openPlot");
    plotAction_->setToolTip("Plot");
#if ZARNEL_HAVE_PLOT
    plotAction_->setStatusTip("Plot the numbers the device sends");
    connect(plotAction_, &QAction::triggered, this, &CMainFrame::OpenPlot);
#else
    plotAction_->setEnabled(false);
    plotAction_->setStatusTip("This build of Zarnel has no plot (QCustomPlot was not found)");
    plotAction_->setToolTip("This build of Zarnel has no plot (QCustomPlot was not found)");
#endif
}

void CMainFrame::AddAnsiColoursItem(QMenu* viewMenu) {
    QAction* ansi = viewMenu->addAction("ANSI Colours");
    ansi->setObjectName("ansiColours");
    ansi->setStatusTip("Show TEXT in the colours of its escape sequences, and hide the sequences");
    ansi->setCheckable(true);
    ansi->setChecked(app_.extra.ansiColours);
    // From the next block on; the lines shown stay as they are.
    connect(ansi, &QAction::toggled, this, [this](bool on) {
        app_.extra.ansiColours = on;
        view_->ApplyLineFraming();
    });
}

void CMainFrame::OpenPlot() {
#if ZARNEL_HAVE_PLOT
    // The constructor may have made the window already, for a plot open at the last exit. While
    // one is held it is brought forward again instead of a second being made.
    if (plotWindow_ == nullptr) {
        plotWindow_ = new CPlotWindow(app_, this);
    }
    plotWindow_->show();
    plotWindow_->raise();
    plotWindow_->activateWindow();
#endif
}

// To be called once, after the constructor; a second call would add another toolbar and set of
// menus. The toolbar comes before BuildMenus, which needs its toggle action, and the buttons come
// after it, as they look their actions up by id. An icon that cannot be drawn gives false, and the
// frame is then left without its status panes.
bool CMainFrame::OnCreate() {
    toolBar_ = new QToolBar("Toolbar", this);
    toolBar_->setObjectName("toolBar");
    toolBar_->setIconSize(QSize(32, 32));
    toolBar_->setMovable(true);
    toolBar_->setFloatable(true);
    toolBar_->setAllowedAreas(Qt::AllToolBarAreas);
    addToolBar(Qt::TopToolBarArea, toolBar_);

    BuildMenus();

    for (const ToolbarButton& button : kToolbarButtons) {
        const QIcon icon(button.icon);
        // A QIcon made from a file name is not null even when the file is missing or unreadable,
        // so only drawing a pixmap shows that the icon works.
        if (icon.isNull() || icon.pixmap(32, 32).isNull()) {
            return false;
        }
        // Action gives null for an unknown id and the result is used unchecked, so every entry of
        // kToolbarButtons needs its AddCommand in BuildMenus. The icon is set on the shared
        // action, so the menu item has it too.
        QAction* action = Action(button.command->id);
        action->setIcon(icon);
        toolBar_->addAction(action);
    }
    QAction* captureButton = capture_->toolbarAction();
    if (captureButton->icon().pixmap(32, 32).isNull()) {
        return false;
    }
    toolBar_->addAction(captureButton);
    if (plotAction_->icon().pixmap(32, 32).isNull()) {
        return false;
    }
    toolBar_->addAction(plotAction_);

    QStatusBar* bar = statusBar();
    bar->setObjectName("statusBar");
    auto* ready = new QLabel(commands::kReady, bar);
    ready->setObjectName("readyPane");
    // The stretch gives this pane the spare width. As an ordinary widget, not a permanent one, it
    // is covered by status tips and messages and reappears when they go. The permanent panes stand
    // to its right in the order added below.
    bar->addWidget(ready, 1);
    portPane_->AddTo(*bar);
    capture_->AddStatusPane(bar);
    for (const auto& [id, text] : kIndicatorPanes) {
        auto* pane = new QLabel(bar);
        pane->setObjectName(QString("indicator%1").arg(id));
        pane->setAlignment(Qt::AlignCenter);
        // Sized for the text although the pane starts empty, so the neighbouring panes do not
        // shift when a lock key is pressed.
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(text) + 8);
        pane->setProperty("lockText", QString(text));
        bar->addPermanentWidget(pane);
        indicators_[id] = pane;
    }
    lineControls_->AddPanes(bar);
    viewPanes_ = new ViewPanes(app_, *view_, *bar);
    connect(view_, &CZarnelView::told, bar, [bar](const QString& text) {
        bar->showMessage(text, kToldMs);
    });
    // Where the server reports indicator changes the panes follow its
    // reports and no timer wakes an idle window; elsewhere they are polled.
    lockKeys_.SetChangeHandler([this] {
        // Queued because the report arrives while Qt is still handling the event, and
        // UpdateIndicators may have to ask the server over that same connection. Qt drops the call
        // if the frame is gone by then.
        QMetaObject::invokeMethod(this, &CMainFrame::UpdateIndicators, Qt::QueuedConnection);
    });
    if (lockKeys_.NeedsPolling()) {
        connect(&indicatorTimer_, &QTimer::timeout, this, &CMainFrame::UpdateIndicators);
        indicatorTimer_.start(kIndicatorPollMs);
    }
    // Shows the keys already on at start; reports from the server tell only of later changes.
    UpdateIndicators();
    return true;
}

// Gives null for an id that was not added, which includes everything before OnCreate. Items
// without a command id, such as Copy or Find, are not found here.
QAction* CMainFrame::Action(int commandId) const {
    const auto it = actions_.find(commandId);
    return it != actions_.end() ? it->second : nullptr;
}

// Gives null for an unknown pane id, and for every id until OnCreate has made the panes.
QLabel* CMainFrame::indicator(int paneId) const {
    const auto it = indicators_.find(paneId);
    return it != indicators_.end() ? it->second : nullptr;
}

void CMainFrame::UpdateCaption(const QString& title) {
    setWindowTitle(QString(texts::kAppTitle) + " - " + title);
}

void CMainFrame::UpdateIndicators() {
    const auto state = lockKeys_.Read();
    // The order must match kIndicatorPanes, as the loop pairs the two by position. With only Num
    // Lock on this is {false, true, false}, and the panes read blank, NUM, blank. When the state
    // is not known all three are false and every pane is blank.
    const bool on[] = {state && state->caps, state && state->num, state && state->scroll};
    std::size_t i = 0;
    for (const auto& [id, text] : kIndicatorPanes) {
        // Relies on OnCreate having filled indicators_: the [] of a map would add a null pane for
        // a missing id, and the next line would use it.
        QLabel* pane = indicators_[id];
        const QString shown = on[i++] ? QString(text) : QString();
        // The text is set only when it differs, so a poll that finds nothing new leaves the label
        // alone.
        if (pane->text() != shown) {
            pane->setText(shown);
        }
    }
}

}  // namespace zarnel
