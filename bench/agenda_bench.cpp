// The planning board over the agenda store's ceiling: a week drawn from three
// months of 5,000 rows, and one month of 5,000 rows, each from its rows up to
// the painted frame, beside a floor measured in the same rounds (a painter
// drawing the same chip boxes, slots and texts, the header's and the hour
// labels included, on the same picture). Then a
// repaint after a hover and after a scroll. Prints medians, ratios and the
// process's peak memory. The rows are read once and kept with them, as
// the planning's boards share them: the first round is printed apart.
//   build/bench/agenda_bench [rounds]
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimeZone>
#include <QWheelEvent>

#include "app/agenda/windows_calendar_board.h"
#include "bench/bench_support.h"

namespace {

constexpr int kRows = 5000;
constexpr int kWidth = 1280;
constexpr int kHeight = 900;

double peakMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

// `kRows` appointments spread over `days` days from `first`, 07:00 to 17:00,
// many of them overlapping.
Json rows(QDate first, int days) {
  Json out = Json::array();
  for (int i = 0; i < kRows; ++i) {
    const QDate day = first.addDays(i % days);
    const int start = 420 + (i * 37) % 600;
    const int length = 15 + (i * 13) % 90;
    auto stamp = [&](int minutes) {
      return (day.toString("yyyy-MM-dd") + QString(" %1:%2").arg(minutes / 60, 2, 10, QChar('0')).arg(minutes % 60, 2, 10, QChar('0')))
          .toStdString();
    };
    out.push_back({{"id", i + 1},
                   {"title", "Consultation " + std::to_string(i % 97)},
                   {"responsible_name", "Dr " + std::to_string(i % 12)},
                   {"values", {{"date_heure", stamp(start)}, {"adateheure", stamp(start + length)}, {"statut", i % 5}}}});
  }
  return out;
}

// The board's whole visible surface painted into a picture, as a window
// paints itself: its background once, then what lies on it (a picture
// filled first would count that background twice).
QImage paint(QWidget* widget) {
  QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
  widget->render(&image);
  return image;
}

struct Built {
  double ms = 0;
  double built = 0;  // of ms: up to the laid-out board, before painting
  std::vector<QRectF> chips;
  std::vector<QRectF> slotBoxes;
  std::vector<QString> texts;
  std::vector<QString> headers;     // the day names and numbers above the grid
  std::vector<QString> hourLabels;  // the half hours shown beside the grid
  std::vector<double> hourTops;
  QRect visible;  // the canvas part shown, in canvas coordinates
};

// The rows as the planning screen hands them down: shared, never copied.
Built measureBoard(const QDateTime& focus, const QString& view, const AgendaRows& source) {
  Built built;
  QElapsedTimer timer;
  timer.start();
  auto* board = new WindowsCalendarBoard(focus, view, source, [](QDateTime) {}, [](Json) {}, [](QDateTime) {});
  board->resize(kWidth, kHeight);
  board->show();
  board->layout()->activate();
  for (QWidget* w : board->findChildren<QWidget*>())
    if (w->layout()) w->layout()->activate();
  QApplication::sendPostedEvents();
  built.built = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  const QImage frame = paint(board);
  built.ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  QWidget* canvas = board->canvas();
  built.visible = canvas->visibleRegion().boundingRect();
  for (const auto& chip : board->drawnChips()) {
    if (!chip.rect.intersects(built.visible)) continue;
    built.chips.push_back(chip.rect);
    built.texts.push_back(WindowsCalendarBoard::event(*chip.row, view == "month").text);
  }
  static const char* const names[7] = {"Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi", "Dimanche"};
  for (const QDate& day : board->days()) {
    if (board->isMonth()) break;
    built.headers.push_back(names[day.dayOfWeek() - 1]);
    built.headers.push_back(QString::number(day.day()));
  }
  if (board->isMonth()) {
    for (const char* name : names) built.headers.push_back(name);
    for (const QDate& day : board->days()) built.headers.push_back(QString::number(day.day()));
  } else {
    for (int m : WindowsCalendarBoard::halfHours(board->gridHours())) {
      const double top = (m - board->gridHours().opening) * 2.0;
      if (top < built.visible.top() - 20 || top > built.visible.bottom()) continue;
      built.hourLabels.push_back(WindowsCalendarBoard::minuteLabel(m));
      built.hourTops.push_back(top);
    }
  }
  if (!board->isMonth())
    for (std::size_t d = 0; d < board->days().size(); ++d)
      for (int m : WindowsCalendarBoard::halfHours(board->gridHours()))
        if (board->slotRect(static_cast<int>(d), m).intersects(built.visible))
          built.slotBoxes.push_back(board->slotRect(static_cast<int>(d), m));
  delete board;
  return built;
}

// The least work for the same frame: the boxes and texts drawn straight.
double floorPaint(const Built& built) {
  QElapsedTimer timer;
  timer.start();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter p(&image);
  QFont font = QApplication::font();
  font.setPixelSize(12);
  p.setFont(font);
  // The header's texts, then the hour labels of the time grid.
  for (const QString& text : built.headers) p.drawText(QPointF(100, 20), text);
  p.translate(0, -built.visible.top());
  for (std::size_t i = 0; i < built.hourLabels.size(); ++i)
    p.drawText(QPointF(20, built.hourTops[i] + 12), built.hourLabels[i]);
  for (const QRectF& slot : built.slotBoxes) {
    p.fillRect(slot, Qt::white);
    p.setPen(QColor(0xDD, 0xE3, 0xEA));
    p.drawLine(slot.topLeft(), slot.topRight());
    p.drawLine(slot.topLeft(), slot.bottomLeft());
  }
  p.setRenderHint(QPainter::Antialiasing, true);
  for (std::size_t i = 0; i < built.chips.size(); ++i) {
    p.setPen(QColor(0xB4, 0xC2, 0xD3));
    p.setBrush(QColor(0xE9, 0xF3, 0xFF));
    p.drawRoundedRect(built.chips[i], 7, 7);
    p.setPen(QColor(0x15, 0x2C, 0x55));
    p.drawText(built.chips[i].adjusted(6, 3, -4, -2), Qt::TextWordWrap, built.texts[i]);
  }
  p.end();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// A hover over a chip, then a scroll of the grid, each with its repaint.
std::pair<double, double> repaints(const QDateTime& focus, const QString& view, const AgendaRows& source) {
  WindowsCalendarBoard board(focus, view, source, [](QDateTime) {}, [](Json) {}, [](QDateTime) {});
  board.resize(kWidth, kHeight);
  board.show();
  QApplication::sendPostedEvents();
  paint(&board);
  QWidget* canvas = board.canvas();
  const QRect visible = canvas->visibleRegion().boundingRect();
  QPointF over;
  QRect dirty;
  for (const auto& chip : board.drawnChips())
    if (visible.contains(chip.rect.center().toPoint())) {
      over = chip.rect.center();
      dirty = chip.rect.toAlignedRect().adjusted(-1, -1, 1, 1);
      break;
    }
  QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
  QElapsedTimer timer;
  timer.start();
  QMouseEvent move(QEvent::MouseMove, over, canvas->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(canvas, &move);
  // What the hover invalidates: the chip under the pointer.
  canvas->render(&image, dirty.topLeft(), QRegion(dirty));
  const double hover = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  timer.restart();
  // A wheel step: the viewport moves what it shows and paints the strip it uncovers.
  constexpr int kStep = 120;
  if (board.isMonth()) {
    // In the month, a wheel step scrolls one day's list inside its cell.
    const QRectF cell = board.monthCellRect(10);
    QWheelEvent wheel(cell.center(), canvas->mapToGlobal(cell.center()), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &wheel);
    canvas->render(&image, cell.toAlignedRect().topLeft(), QRegion(cell.toAlignedRect()));
  } else {
    if (auto* body = board.findChild<QScrollArea*>("agendaGridBody"))
      body->verticalScrollBar()->setValue(body->verticalScrollBar()->value() + kStep);
    QApplication::sendPostedEvents();
    const QRect shown = canvas->visibleRegion().boundingRect();
    const QRect strip(shown.left(), shown.bottom() - kStep + 1, shown.width(), kStep);
    canvas->render(&image, strip.topLeft(), QRegion(strip));
  }
  const double scroll = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  return {hover, scroll};
}

void run(const char* name, const QDateTime& focus, const QString& view, const AgendaRows& source, int rounds) {
  std::vector<double> measured, floors, hovers, scrolls, builds;
  std::size_t chips = 0;
  for (int round = 0; round < rounds; ++round) {
    const Built built = measureBoard(focus, view, source);
    measured.push_back(built.ms);
    builds.push_back(built.built);
    floors.push_back(floorPaint(built));
    chips = built.chips.size();
    const auto [hover, scroll] = repaints(focus, view, source);
    hovers.push_back(hover);
    scrolls.push_back(scroll);
  }
  const double m = bench::median(measured), f = bench::median(floors);
  std::printf("%-34s %8.2f ms   floor %7.2f ms   ratio %5.2f   (%zu chips shown)\n", name, m, f, m / f, chips);
  std::printf("%-34s of which laid out %.2f ms; hover repaint %.2f ms, scroll repaint %.2f ms\n", "",
              bench::median(builds), bench::median(hovers), bench::median(scrolls));
  // The rows' times are read by the first board of these rows and kept
  // with them: the first round pays that reading.
  std::printf("%-34s first round (the rows read) %.2f ms\n", "", measured.front());
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const double before = peakMiB();
  const AgendaRows quarter(rows(QDate(2026, 10, 1), 92));
  const AgendaRows month(rows(QDate(2026, 11, 1), 30));
  std::printf("%d rows; peak before the boards %.1f MiB\n", kRows, before);
  run("week of three months (5,000 rows)", QDateTime(QDate(2026, 11, 18), QTime(9, 0), QTimeZone::utc()), "week",
      quarter, rounds);
  run("day of three months (5,000 rows)", QDateTime(QDate(2026, 11, 18), QTime(9, 0), QTimeZone::utc()), "day",
      quarter, rounds);
  run("month of 5,000 rows", QDateTime(QDate(2026, 11, 18), QTime(9, 0), QTimeZone::utc()), "month", month, rounds);
  std::printf("peak memory: %.1f MiB before the boards, %.1f MiB after\n", before, peakMiB());
  return 0;
}
