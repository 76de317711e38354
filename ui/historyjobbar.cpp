/*
 * A row of label, progress bar and Cancel button that its owner drives: Begin shows it at 0,
 * SetProgress moves it and End hides it. A click on Cancel only emits cancelRequested and leaves
 * the row up, so End must still be called after a cancel.
 */
#include "ui/historyjobbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "core/jobcontrol.h"

namespace zarnel {

HistoryJobBar::HistoryJobBar(QWidget* parent)
    : QWidget(parent),
      label_(new QLabel(this)),
      progress_(new QProgressBar(this)),
      cancel_(new QPushButton("Cancel", this)) {
    setObjectName("historyJobBar");
    label_->setObjectName("historyJobText");
    progress_->setObjectName("historyJobProgress");
    cancel_->setObjectName("historyJobCancel");
    progress_->setRange(0, static_cast<int>(JobControl::kWhole));
    progress_->setFormat("%p%");
    progress_->setMaximumWidth(160);
    cancel_->setToolTip("Stop it; the history and the lines stay as they were");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    layout->addWidget(progress_);
    layout->addWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, this, &HistoryJobBar::cancelRequested);
    setVisible(false);
}

void HistoryJobBar::Begin(const QString& what) {
    label_->setText(what);
    progress_->setValue(0);
    setVisible(true);
}

void HistoryJobBar::SetProgress(std::uint32_t progress) {
    // Capped before the cast: QProgressBar ignores a value outside its range, so a count past
    // kWhole would leave the bar where it stood.
    progress_->setValue(static_cast<int>(std::min(progress, JobControl::kWhole)));
}

void HistoryJobBar::End() {
    setVisible(false);
}

}  // namespace zarnel
