#pragma once
// One row of the download window: the file's icon, its name, a progress bar and
// the time left while it runs, and its status. It shows what its entry tells it
// and forwards clicks, double clicks and its context menu to the entry.

#include "web/downloads/ProgressViewController.h"

#include <gtk/gtk.h>

#include <string>

namespace orvane {

class ProgressDialog;

class ProgressView final : public ProgressRow {
public:
    ProgressView(ProgressViewController* controller, ProgressDialog* dialog);
    ~ProgressView() override;
    ProgressView(const ProgressView&) = delete;
    ProgressView& operator=(const ProgressView&) = delete;

    GtkWidget* widget() const { return mRow; }
    ProgressViewController* controller() const { return mController; }

    void updateFilename(const std::string& text) override;
    void updateStatus(const std::string& text) override;
    void updateTimeRemaining(const std::string& text) override;
    void updateFileIcon(const std::string& path) override;
    void updateProgress(std::int64_t value, std::int64_t maximum) override;
    void updateToolTip(const std::string& text) override;
    void selectionChanged() override;
    void stateChanged() override;
    void detachFromEntry() override { mController = nullptr; }

    // The texts on screen (tests).
    std::string statusLabelText() const;
    bool showsProgressBar() const;
    double progressFraction() const;

private:
    void pressed(int count, double x, double y, GdkModifierType state, unsigned button);

    ProgressViewController* mController;
    ProgressDialog* mDialog;
    GtkWidget* mRow = nullptr;
    GtkWidget* mIcon = nullptr;
    GtkWidget* mName = nullptr;
    GtkWidget* mStatus = nullptr;
    GtkWidget* mTimeLeft = nullptr;
    GtkWidget* mProgressBar = nullptr;
    std::string mIconPath;
    bool mIconSet = false;
};

} // namespace orvane
