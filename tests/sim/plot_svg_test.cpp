/*
 * Checks how the plot is turned into SVG text and written to disk. The text comes from PlotToSvg.
 * Y points up, and the drawing is offset so the smallest coordinates sit at the margin. Strokes
 * whose points carry z or w values get a text note, and plain strokes get none. WritePlotSvg must
 * produce exactly the same text on disk. On failure it reports a reason, and it leaves no extra
 * file behind, even when several threads write the same path at once.
 */
#include "sim/plot_svg.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace sim;

TEST(PlotSvg, DrawsStrokesAndDotsWithYUp)
{
    Plot plot;
    plot.strokes = {{{0, 0}, {100, 50}}, {{-20, 10}}};
    const std::string svg = PlotToSvg(plot);
    // Bounds x -20..100, y 0..50, margin 10: the view is 140 by 70.
    EXPECT_NE(svg.find("viewBox=\"0 0 140 70\""), std::string::npos) << svg;
    // The numbers follow x - minX + 10 and maxY - y + 10. So (0,0) becomes (0+20+10, 50-0+10) =
    // (30,60), and (100,50) becomes (130,10).
    EXPECT_NE(svg.find("<polyline points=\"30,60 130,10\"/>"), std::string::npos) << svg;
    // The one-point stroke (-20,10) is drawn as a dot at (-20+20+10, 50-10+10) = (10,50).
    EXPECT_NE(svg.find("cx=\"10\" cy=\"50\""), std::string::npos) << svg;
}

TEST(PlotSvg, NotesZAndWBesideTheStrokesThatHaveThem)
{
    Plot plot;
    // The first stroke's points carry z and w as third and fourth values. Its first two share z=5
    // w=0 and its last has z=6 w=-2, so both pairs are expected as notes. The second stroke leaves
    // z and w at zero.
    plot.strokes = {{{0, 0, 5, 0}, {10, 0, 5, 0}, {10, 10, 6, -2}}, {{20, 0}, {30, 0}}};
    const std::string svg = PlotToSvg(plot);
    EXPECT_NE(svg.find(">z=5 w=0</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">z=6 w=-2</text>"), std::string::npos) << svg;
    // The plain stroke gets no note.
    EXPECT_EQ(svg.find("z=0 w=0"), std::string::npos) << svg;
    // A plot whose strokes are all plain emits no text element at all.
    EXPECT_EQ(PlotToSvg(Plot{{{{0, 0}, {1, 1}}}}).find("<text"), std::string::npos);
}

TEST(PlotSvg, WritesWholeFileOrReportsWhy)
{
    testing_support::TempFolder folder;
    Plot plot;
    plot.strokes = {{{0, 0}, {1, 1}}};
    // The file goes into a fresh temporary folder, so the entry count checked below covers only
    // what the writer created.
    const std::filesystem::path path = std::filesystem::path(folder.path().toStdString()) / "job.svg";
    std::string error;
    ASSERT_TRUE(WritePlotSvg(plot, path, &error)) << error;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), PlotToSvg(plot));
    // Exactly one entry means the write left nothing beside job.svg.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);

    // The parent folder does not exist, so the write must fail, fill in the error and create
    // nothing.
    const std::filesystem::path missing = path.parent_path() / "no-such-folder" / "job.svg";
    EXPECT_FALSE(WritePlotSvg(plot, missing, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(PlotSvg, WritersOfTheSamePlotAtOnceAllSucceed)
{
    testing_support::TempFolder folder;
    const std::filesystem::path path = std::filesystem::path(folder.path().toStdString()) / "job.svg";
    Plot plot;
    // Two thousand strokes make each file large, giving the concurrent writes more time to
    // overlap.
    for (int i = 0; i < 2000; ++i)
        plot.strokes.push_back({{i, 0}, {i, 10}});
    // The counter is atomic because all four writer threads increment it.
    std::atomic<int> failures = 0;
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&] {
            for (int i = 0; i < 25; ++i)
                if (!WritePlotSvg(plot, path, nullptr))
                    ++failures;
        });
    for (std::thread &writer : writers)
        writer.join();
    EXPECT_EQ(failures, 0);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // After 4 x 25 racing writes, the file must still hold one complete SVG, and the folder must
    // hold no other file.
    EXPECT_EQ(text.str(), PlotToSvg(plot));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

} // namespace
