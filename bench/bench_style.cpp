// Paint cost of the widget style: a gallery of every kind of control filling a 1920 x 1080
// window, and a 30-item menu, rendered into an image per frame. TarnStyle against Qt's plain
// Fusion (same palette and font), with the style's cached pictures warm and with
// QPixmapCache::clear() before every frame. "budget_percent" is the share of a 16 ms frame;
// the memcpy baseline copies one 1920 x 1080 frame.
#include "FrameBench.h"
#include "style/AppStyle.h"
#include "style/StyleManager.h"

#include <QtWidgets>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>

namespace {

using framebench::Clock;
using framebench::setFrameCounters;

// Both are set in main before any benchmark runs. tarnStyle is whatever the application style is
// after StyleManager has applied the look.
QStyle *tarnStyle = nullptr;
QStyle *fusionStyle = nullptr;

// One group box holding one control of each kind in a 5 x 3 grid. The index shifts the slider,
// progress bar and list selection so the panels differ; panel 7 shows 65% progress and slider 47.
QWidget *controlPanel(int index)
{
    auto *panel = new QGroupBox(QStringLiteral("Panel %1").arg(index));
    auto *grid = new QGridLayout(panel);
    auto *button = new QPushButton(QStringLiteral("Play"));
    auto *defaultButton = new QPushButton(QStringLiteral("Render"));
    defaultButton->setDefault(true);
    auto *disabled = new QPushButton(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    grid->addWidget(button, 0, 0);
    grid->addWidget(defaultButton, 0, 1);
    grid->addWidget(disabled, 0, 2);
    grid->addWidget(new QLineEdit(QStringLiteral("Song title")), 1, 0);
    auto *spin = new QSpinBox;
    spin->setRange(0, 999);
    spin->setValue(120);
    grid->addWidget(spin, 1, 1);
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("Sine"), QStringLiteral("Square"), QStringLiteral("Saw")});
    grid->addWidget(combo, 1, 2);
    auto *editable = new QComboBox;
    editable->setEditable(true);
    editable->addItem(QStringLiteral("Custom"));
    grid->addWidget(editable, 2, 0);
    auto *check = new QCheckBox(QStringLiteral("Loop"));
    check->setChecked(true);
    grid->addWidget(check, 2, 1);
    auto *radio = new QRadioButton(QStringLiteral("Mono"));
    radio->setChecked(true);
    grid->addWidget(radio, 2, 2);
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(10);
    slider->setValue(40 + index);
    grid->addWidget(slider, 3, 0);
    auto *progress = new QProgressBar;
    progress->setValue(30 + index * 5);
    grid->addWidget(progress, 3, 1);
    auto *dial = new QDial;
    dial->setNotchesVisible(true);
    dial->setFixedSize(60, 60);
    grid->addWidget(dial, 3, 2);
    auto *list = new QListWidget;
    for (int i = 0; i < 30; ++i)
        list->addItem(QStringLiteral("Track %1").arg(i));
    list->setCurrentRow(index % 5);
    grid->addWidget(list, 4, 0);
    auto *tabs = new QTabWidget;
    tabs->addTab(new QLabel(QStringLiteral("Pattern")), QStringLiteral("Pattern"));
    tabs->addTab(new QLabel(QStringLiteral("Mixer")), QStringLiteral("Mixer"));
    grid->addWidget(tabs, 4, 1);
    auto *tree = new QTreeWidget;
    tree->setHeaderLabels({QStringLiteral("Node"), QStringLiteral("Type")});
    auto *parent = new QTreeWidgetItem(tree, {QStringLiteral("Output"), QStringLiteral("Hub")});
    new QTreeWidgetItem(parent, {QStringLiteral("Synth"), QStringLiteral("Agent")});
    parent->setExpanded(true);
    grid->addWidget(tree, 4, 2);
    return panel;
}

// Eight panels in 2 rows of 4 (row i / 4, column i % 4), filling one 1920 x 1080 frame.
QWidget *makeGallery()
{
    auto *gallery = new QWidget;
    auto *grid = new QGridLayout(gallery);
    for (int i = 0; i < 8; ++i)
        grid->addWidget(controlPanel(i), i / 4, i % 4);
    gallery->resize(1920, 1080);
    return gallery;
}

// Steps 6, 13, 20 and 27 become separators, leaving 26 actions. Of those, 0, 5, 10, 15 and 25 are
// checked, since 20 is a separator. adjustSize fixes the menu's own size, which sets the image
// size in renderFrames.
QMenu *makeMenu()
{
    auto *menu = new QMenu;
    for (int i = 0; i < 30; ++i) {
        if (i % 7 == 6) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(QStringLiteral("Action %1\tCtrl+%2").arg(i).arg(i % 10));
        if (i % 5 == 0) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
    menu->addMenu(QStringLiteral("More"))->addAction(QStringLiteral("Last"));
    menu->adjustSize();
    return menu;
}

// QWidget::setStyle does not reach child widgets, so every descendant is set one by one.
void applyStyle(QWidget *root, QStyle *style)
{
    root->setStyle(style);
    for (QWidget *child : root->findChildren<QWidget *>())
        child->setStyle(style);
}

// range(0): 0 TarnStyle, 1 Fusion; range(1): 1 clears the pixmap cache before every frame.
void renderFrames(benchmark::State &state, QWidget *widget)
{
    // Applied on every run because the static widgets are shared by all four argument
    // combinations; without this, a run would keep the previous run's style.
    applyStyle(widget, state.range(0) == 0 ? tarnStyle : fusionStyle);
    const bool cold = state.range(1) == 1;
    widget->ensurePolished();
    QImage frame(widget->size(), QImage::Format_ARGB32_Premultiplied);
    // The clear and one untimed render compute the layouts. For warm runs, that render also fills
    // the cache.
    QPixmapCache::clear();
    widget->render(&frame); // warms the layouts (and the cache for the warm runs)
    const auto start = Clock::now();
    for (auto _ : state) {
        // Cold runs clear before each frame, so every cached picture is redrawn inside the timing.
        if (cold)
            QPixmapCache::clear();
        widget->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    const auto end = Clock::now();
    setFrameCounters(state, start, end);
    state.SetLabel(std::string(state.range(0) == 0 ? "TarnStyle" : "Fusion") + (cold ? ", cache cleared" : ", cache warm"));
}

void BM_GalleryFrame(benchmark::State &state)
{
    // Built once and shown so it is polished and laid out as a visible window. The static keeps it
    // for the whole process.
    static QWidget *gallery = [] {
        QWidget *g = makeGallery();
        g->show();
        return g;
    }();
    renderFrames(state, gallery);
}

void BM_MenuFrame(benchmark::State &state)
{
    static QMenu *menu = makeMenu();
    renderFrames(state, menu);
}

void BM_FrameCopyBaseline(benchmark::State &state)
{
    framebench::frameCopyBaseline(state);
}

} // namespace

// ArgsProduct gives four runs: TarnStyle and Fusion, each with a warm and a cleared cache.
BENCHMARK(BM_GalleryFrame)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MenuFrame)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameCopyBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    // A platform chosen by the caller is kept; otherwise offscreen is used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Debug messages print as empty text and warnings as the bare message.
    qSetMessagePattern("%{if-debug}%{endif}%{if-warning}%{message}%{endif}");
    AppStyle look;
    StyleManager().applyStyle(look);
    tarnStyle = QApplication::style();
    fusionStyle = QStyleFactory::create(QStringLiteral("fusion"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // std::_Exit ends the process without destructors or atexit handlers, so buffered output is
    // flushed first.
    std::fflush(nullptr);
    std::_Exit(0);
}
