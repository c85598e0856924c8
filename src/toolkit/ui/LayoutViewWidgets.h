#pragma once
// The self-sizing views on screen (their arithmetic is in toolkit/LayoutViews.h):
//
// - AutoSizingTextFieldWidget: a wrapping text whose height follows it at its
//   width (at least one font line); its parent keeps its top edge.
// - QVShrinkWrapViewWidget: subviews at fixed places; the view just encloses
//   them plus the padding it measured from its first layout (or was given).
// - QVStackViewWidget: rows stacked from the top, each followed by a separator
//   when it has a data source and shows separators. It posts
//   "StackViewResized" (user info "oldsize") after every layout and lays
//   itself out again on "ReloadStackView".

#include "platform/NotificationCenter.h"
#include "toolkit/LayoutViews.h"

#include <gtk/gtk.h>

#include <functional>
#include <vector>

namespace orvane {

class AutoSizingTextFieldWidget {
public:
    AutoSizingTextFieldWidget();
    ~AutoSizingTextFieldWidget();
    AutoSizingTextFieldWidget(const AutoSizingTextFieldWidget&) = delete;
    AutoSizingTextFieldWidget& operator=(const AutoSizingTextFieldWidget&) = delete;

    GtkWidget* widget() const { return m_label; }
    void setStringValue(const std::string& text);
    std::string stringValue() const;
    // The height the field needs at `width` (pixels).
    int heightForWidth(int width) const;
    // One line of the field's font (ascender minus descender).
    double fontLineHeight() const;

private:
    GtkWidget* m_label;
};

class QVShrinkWrapViewWidget {
public:
    QVShrinkWrapViewWidget();
    virtual ~QVShrinkWrapViewWidget();
    QVShrinkWrapViewWidget(const QVShrinkWrapViewWidget&) = delete;
    QVShrinkWrapViewWidget& operator=(const QVShrinkWrapViewWidget&) = delete;

    GtkWidget* widget() const { return m_view; }
    QVShrinkWrapView& model() { return m_model; }
    // A subview at a place measured from the view's top left corner, at its own size.
    void addSubview(GtkWidget* child, Point topLeft);
    void moveSubview(GtkWidget* child, Point topLeft);

protected:
    // A view of `orientation` laid out by measureView and allocateView.
    explicit QVShrinkWrapViewWidget(GtkOrientation orientation);
    virtual void measureView(GtkOrientation orientation, int forSize, int* minimum, int* natural);
    virtual void allocateView(int width, int height);

private:
    struct Placed {
        GtkWidget* child;
        Point topLeft;
    };
    std::vector<Rect> subviewFrames() const;
    static void measure(GtkWidget*, GtkOrientation, int, int*, int*, int*, int*);
    static void allocate(GtkWidget*, int, int, int);

    GtkWidget* m_view;
    QVShrinkWrapView m_model;
    std::vector<Placed> m_children;
};

// A shrink-wrap view whose layout stacks its rows instead (it has no padding).
class QVStackViewWidget final : public QVShrinkWrapViewWidget {
public:
    QVStackViewWidget();
    ~QVStackViewWidget() override;

    // The rows, top first; the stack holds them while it shows them. Without a
    // data source the stack shows the rows added with addSubview.
    using DataSource = std::function<std::vector<GtkWidget*>()>;
    void setDataSource(DataSource dataSource);
    void addSubview(GtkWidget* row);
    void setShowsSeparators(bool shows) { m_showsSeparators = shows; }
    bool showsSeparators() const { return m_showsSeparators; }
    // Asks the data source again and lays the rows out.
    void adaptToSubviews();
    std::vector<GtkWidget*> managedSubviews() const;
    std::vector<GtkWidget*> separators() const;
    // The layout of the last allocation (unflipped, as the arithmetic gives it).
    const QVStackLayout::Result& lastLayout() const { return m_layout; }

private:
    struct Row {
        GtkWidget* row;       // a reference of the stack's own
        GtkWidget* separator; // null without separators
    };
    // The rows still in the stack (a row's owner may take it out meanwhile).
    std::vector<const Row*> shownRows() const;
    QVStackLayout::Result layoutForWidth(int width) const;
    void rebuild();
    void clearRows();
    void measureView(GtkOrientation orientation, int forSize, int* minimum, int* natural) override;
    void allocateView(int width, int height) override;

    DataSource m_dataSource;
    std::vector<Row> m_rows;
    bool m_showsSeparators = false;
    Size m_size{};
    QVStackLayout::Result m_layout;
    unsigned m_postSource = 0;
    Size m_oldSize{};
    NotificationObserver m_reload;
};

} // namespace orvane
