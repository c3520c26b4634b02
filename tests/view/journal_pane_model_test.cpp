// The paper pane's rules, once for both windows: what is in view, when it
// follows new lines, what the mouse selects, where a search lands, and
// which pixels a window must paint again.
#include "view/journal_pane_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace krv {
namespace {

using Model = JournalPaneModel;
using Spot = Model::Spot;

// Cells of 10 x 10 pixels and no margin: a 200 x 50 pane is 20 columns by
// 5 rows, so pixels read as rows and columns.
constexpr int kCell = 10;

class PaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pane_.setMetrics({.charWidth = kCell, .lineHeight = kCell, .margin = 0});
    pane_.resize(20 * kCell, 5 * kCell);
  }
  // "Simulador KRV" and then lines "1" .. "n": one row each.
  void printNumbers(int n) {
    for (int i = 1; i <= n; ++i) pane_.append(std::to_string(i));
  }
  Model pane_;
};

// 20 rows, 5 in view: following, the top is row 15. Each row is one action
// from there, then three more lines are printed.
struct ScrollCase {
  const char* name;
  std::function<void(Model&)> act;
  std::uint64_t top;
  bool following;
  std::uint64_t topAfterNewLines;
};

void PrintTo(const ScrollCase& c, std::ostream* out) {
  *out << c.name;
}

class PaneScroll : public PaneTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(PaneScroll, MovesTheViewAndFollowsOnlyFromTheLastRow) {
  printNumbers(19);
  ASSERT_EQ(pane_.topRow(), 15u);
  GetParam().act(pane_);
  EXPECT_EQ(pane_.topRow(), GetParam().top);
  EXPECT_EQ(pane_.following(), GetParam().following);
  printNumbers(3);
  EXPECT_EQ(pane_.topRow(), GetParam().topAfterNewLines);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, PaneScroll,
    ::testing::Values(
        ScrollCase{"Nothing", [](Model&) {}, 15, true, 18},
        ScrollCase{"LineUp", [](Model& m) { m.step(Model::Step::LineUp); }, 14, false, 14},
        ScrollCase{"PageUp", [](Model& m) { m.step(Model::Step::PageUp); }, 10, false, 10},
        ScrollCase{"PageDownAtTheEnd", [](Model& m) { m.step(Model::Step::PageDown); }, 15, true,
                   18},
        ScrollCase{"Top", [](Model& m) { m.step(Model::Step::Top); }, 0, false, 0},
        ScrollCase{"PageDownsFromTheTopStopAtTheEndAndFollow",
                   [](Model& m) {
                     m.step(Model::Step::Top);
                     for (int i = 0; i < 4; ++i) m.step(Model::Step::PageDown);
                   },
                   15, true, 18},
        ScrollCase{"BottomAfterScrollingBack",
                   [](Model& m) {
                     m.step(Model::Step::Top);
                     m.step(Model::Step::Bottom);
                   },
                   15, true, 18},
        ScrollCase{"WheelUp", [](Model& m) { m.scrollBy(-3); }, 12, false, 12},
        ScrollCase{"WheelPastTheTop", [](Model& m) { m.scrollBy(-100); }, 0, false, 0},
        ScrollCase{"WheelDownBackToTheEnd",
                   [](Model& m) {
                     m.scrollBy(-3);
                     m.scrollBy(3);
                   },
                   15, true, 18},
        ScrollCase{"ThumbHalfway", [](Model& m) { m.thumb(7, 15); }, 7, false, 7},
        // The bar was last shown with 10 rows fewer; its end is still the end.
        ScrollCase{"ThumbAtTheEndOfAStaleBar",
                   [](Model& m) {
                     m.step(Model::Step::Top);
                     m.thumb(5, 5);
                   },
                   15, true, 18},
        ScrollCase{"DragPastTheTopEdge",
                   [](Model& m) {
                     m.press(0, 20, false);
                     m.drag(0, -1);
                   },
                   14, false, 14},
        ScrollCase{"DragPastTheBottomEdge",
                   [](Model& m) {
                     m.step(Model::Step::PageUp);
                     m.press(0, 20, false);
                     m.drag(0, 5 * kCell);
                   },
                   11, false, 11},
        ScrollCase{"FindFarBack", [](Model& m) { m.find("Simulador", false); }, 0, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PaneTest, NewLinesAskForTheRowsTheyFillAndMoveDrawnPixelsOnce) {
  // Room left in view: no scroll, paint from the new line's row.
  Model::Change change = pane_.append("1");
  EXPECT_EQ(change.scrollPixels, 0);
  EXPECT_EQ(change.paintFrom, 1 * kCell);

  printNumbers(3);  // now 5 rows, the view full
  // One batch of two lines: the pixels move up two rows at once.
  const std::vector<std::string> two{"a", "b"};
  change = pane_.append(std::span<const std::string>(two));
  EXPECT_EQ(change.scrollPixels, -2 * kCell);
  EXPECT_FALSE(change.paintAll);
  EXPECT_EQ(change.paintFrom, 3 * kCell);
  EXPECT_FALSE(change.scrollBar);  // new lines: the bar follows later

  // A batch taller than the view paints it all.
  const std::vector<std::string> many(6, "x");
  change = pane_.append(std::span<const std::string>(many));
  EXPECT_TRUE(change.paintAll);
  EXPECT_EQ(change.paintFrom, 0);

  // Scrolled back: lines below the view ask for nothing.
  pane_.step(Model::Step::Top);
  change = pane_.append("y");
  EXPECT_EQ(change.scrollPixels, 0);
  EXPECT_FALSE(change.paintAll);
  EXPECT_EQ(change.paintFrom, -1);
}

TEST_F(PaneTest, AResizeRewrapsAndKeepsTheEndOrTheTopWithinTheRoll) {
  pane_.append("abcdefghijklmnopqrstuvwxyz0123");  // rows 1 and 2
  printNumbers(8);                                 // 11 rows, following: top 6
  pane_.select({1, 3}, {1, 12});
  ASSERT_EQ(pane_.topRow(), 6u);

  // Narrower: the first line and the long one wrap again (2 + 3 rows); the
  // last row stays in view, the selection on the same characters.
  pane_.resize(10 * kCell, 5 * kCell);
  EXPECT_EQ(pane_.roll().totalRows(), 13u);
  EXPECT_EQ(pane_.topRow(), 8u);
  EXPECT_EQ(pane_.selectedText(), "defghijkl");

  // Scrolled back, a taller pane keeps the top as long as the roll allows;
  // once it shows the last row it follows again.
  pane_.step(Model::Step::Top);
  pane_.scrollBy(4);
  pane_.resize(10 * kCell, 8 * kCell);
  EXPECT_EQ(pane_.topRow(), 4u);
  EXPECT_FALSE(pane_.following());
  pane_.resize(10 * kCell, 12 * kCell);
  EXPECT_EQ(pane_.topRow(), 1u);
  EXPECT_TRUE(pane_.following());

  // The scroll bar's figures follow the view.
  const Model::ScrollBar bar = pane_.scrollBar();
  EXPECT_EQ(bar.position, 1);
  EXPECT_EQ(bar.last, 1);
  EXPECT_EQ(bar.page, 12);
}

TEST_F(PaneTest, TheMouseSelectsBetweenCharacters) {
  pane_.append("FACTURA: 0000000001");  // row 1
  pane_.append("Caf\xe9   2,50");       // row 2
  // A click without a drag selects nothing.
  pane_.press(3 * kCell, 1 * kCell, false);
  EXPECT_FALSE(pane_.hasSelection());
  // Past a character's middle is after it: a drag from column 8 of row 1
  // to column 4 of row 2.
  pane_.press(8 * kCell - 4, 1 * kCell + 5, false);
  const Model::Change change = pane_.drag(4 * kCell + 4, 2 * kCell + 5);
  EXPECT_TRUE(change.paintAll);
  EXPECT_EQ(pane_.selectedText(), " 0000000001\nCaf\xC3\xA9");
  // Shift moves the end, the start stays.
  pane_.press(19 * kCell, 1 * kCell, true);
  EXPECT_EQ(pane_.selectionFrom(), (Spot{1, 8}));
  EXPECT_EQ(pane_.selectionTo(), (Spot{1, 19}));
  // From past the end of the last line, backwards.
  pane_.press(15 * kCell, 4 * kCell, false);
  pane_.drag(7 * kCell, 2 * kCell);
  EXPECT_EQ(pane_.selectedText(), "2,50");
  // A double click takes the whole line; select-all the whole roll.
  pane_.doubleClick(2 * kCell, 1 * kCell);
  EXPECT_EQ(pane_.selectedText(), "FACTURA: 0000000001");
  pane_.selectAll();
  EXPECT_EQ(pane_.selectedText(), pane_.roll().text());
}

TEST_F(PaneTest, PaintedRowsMarkTheSelectedColumnsOfEachRow) {
  pane_.append("abcdefghijklmnopqrstuvwxyz");  // rows 1 (20 letters) and 2 "uvwxyz"
  pane_.append("mn");
  pane_.select({1, 3}, {2, 1});
  // Pixel rows 15..25 cross rows 1 and 2.
  const std::vector<Model::PaintRow> rows = pane_.paintRows(15, 25);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].y, 1 * kCell);
  EXPECT_EQ(rows[0].bytes, "abcdefghijklmnopqrst");
  EXPECT_EQ(rows[0].markFrom, 3u);
  EXPECT_EQ(rows[0].markTo, 20u);
  EXPECT_EQ(rows[1].bytes, "uvwxyz");
  EXPECT_EQ(rows[1].markFrom, 0u);
  EXPECT_EQ(rows[1].markTo, 6u);
  // The whole pane: four rows and no more; only "m" of the last is marked.
  const std::vector<Model::PaintRow> all = pane_.paintRows(0, 5 * kCell);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].markFrom, all[0].markTo);
  EXPECT_EQ(all[3].markTo, 1u);
  EXPECT_EQ(pane_.x(3), 3 * kCell);
}

TEST_F(PaneTest, FindStartsAtTheViewOrTheSelectionAndRevealsAThirdDown) {
  pane_.append("TOTAL 1");
  printNumbers(20);
  pane_.append("TOTAL 2 total");
  printNumbers(20);  // 43 rows, following: top 38
  // Forward without a selection goes from the top of the view, round the
  // end, to the first, and scrolls back to it.
  const std::optional<Model::Change> first = pane_.find("total", false);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(pane_.selectionFrom(), (Spot{1, 0}));
  EXPECT_TRUE(first->paintAll);
  EXPECT_TRUE(first->scrollBar);
  EXPECT_EQ(pane_.topRow(), 0u);
  EXPECT_FALSE(pane_.following());
  // Next: from the selection on, its row a third of the way down (one row
  // above it in a view of five).
  ASSERT_TRUE(pane_.find("TOTAL", false));
  EXPECT_EQ(pane_.selectionFrom(), (Spot{22, 0}));
  EXPECT_EQ(pane_.topRow(), 21u);
  // Within view, the view stays.
  ASSERT_TRUE(pane_.find("TOTAL", false));
  EXPECT_EQ(pane_.selectionFrom(), (Spot{22, 8}));
  EXPECT_EQ(pane_.topRow(), 21u);
  // Backwards from the selection.
  ASSERT_TRUE(pane_.find("total", true));
  EXPECT_EQ(pane_.selectionFrom(), (Spot{22, 0}));
  // Printed nowhere: the selection and the view stay as they were.
  EXPECT_FALSE(pane_.find("IGTF", false));
  EXPECT_EQ(pane_.selectionFrom(), (Spot{22, 0}));
  EXPECT_EQ(pane_.topRow(), 21u);
}

TEST_F(PaneTest, FindWithoutASelectionTakesTheWholeLineAtTheTop) {
  // A long line whose first row has scrolled out of view: its start still
  // counts as in view for a forward search, and backwards starts at the end.
  printNumbers(3);
  pane_.append("RIF J-1" + std::string(31, '.') + "RIF J-2");  // rows 4..6
  printNumbers(4);                                             // 11 rows; following: top 6
  pane_.scrollBy(-1);                                          // top 5: the line's second row
  ASSERT_TRUE(pane_.find("rif", false));
  EXPECT_EQ(pane_.selectionFrom(), (Spot{4, 0}));
  pane_.select({}, {});
  ASSERT_TRUE(pane_.find("rif", true));
  EXPECT_EQ(pane_.selectionFrom(), (Spot{4, 38}));
}

}  // namespace
}  // namespace krv
