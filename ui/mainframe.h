#pragma once

#include <QMainWindow>
#include <QTimer>
#include <map>

#include "ui/lockkeys.h"

class QAction;
class QCloseEvent;
class QDockWidget;
class QLabel;
class QMenu;
class QToolBar;

namespace zarnel {

class CaptureControl;
class CFindBar;
class CPlotWindow;
class CSendLineBar;
class CZarnelDoc;
class CZarnelView;
class CZarnelApp;
class LineControls;
class ViewPanes;
class PortPane;
class BytePath;
class WorkerControl;

// The main window: menu, toolbar, status bar, the window's shortcuts
// (Ctrl+C, Ctrl+A, Ctrl+End) and the monitor view with its context menu. Its caption is "Zarnel - "
// and the document's title.
class CMainFrame final : public QMainWindow {
    Q_OBJECT

  public:
    // app, path and document must outlive the window.
    CMainFrame(CZarnelApp& app, BytePath& path, CZarnelDoc& document);
    ~CMainFrame() override;

    // Builds the bars; false when a part of them cannot be loaded, which
    // fails the start of the program.
    [[nodiscard]] bool OnCreate();

    // The action of a command number (138, 142, ...), or null.
    [[nodiscard]] QAction* Action(int commandId) const;
    [[nodiscard]] CZarnelView* view() const { return view_; }
    [[nodiscard]] QToolBar* toolBar() const { return toolBar_; }
    [[nodiscard]] QLabel* indicator(int paneId) const;
    [[nodiscard]] LineControls* lineControls() const { return lineControls_; }
    [[nodiscard]] CaptureControl* capture() const { return capture_; }
    // The Record menu, made with the others; the application adds the
    // history's commands to it.
    [[nodiscard]] QMenu* recordMenu() const { return recordMenu_; }
    [[nodiscard]] CSendLineBar* sendLine() const { return sendLine_; }
    [[nodiscard]] QDockWidget* sendLineDock() const { return sendLineDock_; }
    [[nodiscard]] ViewPanes* viewPanes() const { return viewPanes_; }
    [[nodiscard]] PortPane* portPane() const { return portPane_; }
    // The find bar under the view (above the send line), hidden until
    // Edit > Find... (Ctrl+F) opens it.
    [[nodiscard]] CFindBar* findBar() const { return findBar_; }
    // The plot window, made the first time View > Plot opens it; null before.
    [[nodiscard]] CPlotWindow* plotWindow() const { return plotWindow_; }
    [[nodiscard]] QAction* plotAction() const { return plotAction_; }
    // View > Plot: makes the plot window the first time, shows it and
    // brings it forward. Nothing in a build without the plot.
    void OpenPlot();

  protected:
    // Exit and the window's close button: lines typed in the send line and
    // not sent yet are not dropped without asking. A termination signal
    // ends the event loop without coming here.
    void closeEvent(QCloseEvent* event) override;

  private:
    QAction* AddCommand(QMenu* menu, int id, const char* text, const char* prompt,
                        const char* tooltip);
    void BuildMenus();
    // The Edit items after Copy All: Copy and Select All.
    void AddEditExtras(QMenu* edit);
    // The view's context menu, of the menus' actions and Find..., which
    // the view passes on as findRequested.
    void AddViewContextMenu();
    // The View items after the original ones: Follow New Data and the
    // text encoding, both kept in Zarnel.ini.
    void AddViewExtras(QMenu* viewMenu);
    void AddCharacterColumnItem(QMenu* viewMenu);
    // View > ANSI Colours, last; kept in Zarnel.ini.
    void AddAnsiColoursItem(QMenu* viewMenu);
    // The Record menu, between View and Help; the capture's items first.
    void AddRecordMenu();
    // The send line docked under the view, and its View items (Send Line,
    // Echo Sent Data) after the others; both kept in Zarnel.ini.
    void CreateSendLine(WorkerControl& worker);
    void AddSendLineItems(QMenu* viewMenu);
    // Find..., Find Next and Find Previous at the end of Edit.
    void AddFindItems(QMenu* editMenu);
    // Highlight Rules... after them; the view paints with the rules of
    // Zarnel.ini from the start.
    void AddHighlightItem(QMenu* editMenu);
    // View > Plot, also a toolbar button; greyed in a build without the plot.
    void AddPlotItem(QMenu* viewMenu);
    void UpdateCaption(const QString& title);
    void UpdateIndicators();

    CZarnelApp& app_;
    CZarnelDoc& document_;
    CZarnelView* view_ = nullptr;
    // The Line menu and the line panes; a child of the frame.
    LineControls* lineControls_ = nullptr;
    // Owned as a child; goes after the destructor has stopped the worker.
    CaptureControl* capture_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QMenu* recordMenu_ = nullptr;
    QAction* copy_ = nullptr;
    QAction* selectAll_ = nullptr;
    QAction* follow_ = nullptr;
    ViewPanes* viewPanes_ = nullptr;
    // Told by the worker of each change of the port; made before the view
    // starts the worker, and let go by it after the view has stopped it.
    PortPane* portPane_ = nullptr;
    BytePath& path_;
    std::map<int, QAction*> actions_;
    std::map<int, QLabel*> indicators_;
    LockKeys lockKeys_;
    QTimer indicatorTimer_;
    CSendLineBar* sendLine_ = nullptr;
    QDockWidget* sendLineDock_ = nullptr;
    CFindBar* findBar_ = nullptr;
    QAction* plotAction_ = nullptr;
    CPlotWindow* plotWindow_ = nullptr;
};

}  // namespace zarnel
