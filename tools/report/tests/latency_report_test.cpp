/*
 * Compares the text, SVG and CSV forms of latency samples with exact expected strings or
 * fragments. A four-bin histogram from 50 to 150 ns serves both histogram tests. Summary values
 * are given as input next to the bins and do not have to agree with them, since the formatters
 * print them as they are.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "latency_report.h"

namespace report {
namespace {

LatencyHistogram FourBins() {
  LatencyHistogram h;
  h.minNs = 50;
  h.widthNs = 25;
  h.counts = {3, 12, 0, 6};
  h.thresholdNs = 110;
  // Only six samples lie in bins above 110 ns, and the minimum and maximum fall outside the bins:
  // these fields are printed as given, while the total of 21 is the sum of the counts.
  h.aboveThreshold = 7;
  h.sampleMinNs = 48.5;
  h.sampleMeanNs = 91.25;
  h.sampleMaxNs = 180;
  return h;
}

TEST(FormatHistogramText, BarsScaledToTheFullestBinAndTheThresholdFlagged) {
  // The fullest bin, 12, gets 40 marks, so 3 gets 3 / 12 * 40 = 10. The threshold of 110 flags the
  // bin from 100 to 125 even though it is empty.
  EXPECT_EQ(FormatHistogramText(FourBins()),
            "    50.0 -     75.0 ns         3  ##########\n"
            "    75.0 -    100.0 ns        12  ########################################\n"
            "   100.0 -    125.0 ns         0    <- threshold\n"
            "   125.0 -    150.0 ns         6  ####################\n"
            "samples 21, min 48.50 ns, mean 91.25 ns, max 180.00 ns\n"
            "above 110.00 ns: 7\n");
}

TEST(RenderHistogramSvg, OneBarPerFilledBinAndTheThresholdWhereItFalls) {
  const std::string svg = RenderHistogramSvg(FourBins(), "a<b");
  EXPECT_NE(svg.find("a&lt;b"), std::string::npos);
  std::size_t bars = 0;
  for (std::size_t at = svg.find("fill=\"#1f77b4\""); at != std::string::npos;
       at = svg.find("fill=\"#1f77b4\"", at + 1))
    ++bars;
  EXPECT_EQ(bars, 3u) << "the empty bin draws nothing";
  // 110 ns is 60 % of the way across 50..150 ns: 70 + 0.6 * 630 = 448.
  EXPECT_NE(svg.find("<line x1=\"448.0\" x2=\"448.0\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("threshold 110 ns"), std::string::npos);

  LatencyHistogram outside = FourBins();
  // Beyond the last bin edge at 150 ns, neither the line nor its label is drawn.
  outside.thresholdNs = 500;
  EXPECT_EQ(RenderHistogramSvg(outside, "t").find("threshold"), std::string::npos);
}

TEST(FormatSampleSummary, EveryFigureAndTheShareAboveTheThreshold) {
  const SampleSummary s{.samples = 400,
                        .minNs = 61.25,
                        .medianNs = 70.5,
                        .p95Ns = 88,
                        .p99Ns = 140.125,
                        .maxNs = 9000,
                        .stdDevNs = 12.5,
                        .thresholdNs = 100,
                        .aboveThreshold = 9};
  // 140.125 is held exactly and rounds to the even 140.12; the share is 9 / 400 = 2.25 %.
  EXPECT_EQ(FormatSampleSummary(s),
            "samples 400\n"
            "  min          61.25 ns\n"
            "  median       70.50 ns\n"
            "  p95          88.00 ns\n"
            "  p99         140.12 ns\n"
            "  max        9000.00 ns\n"
            "  stddev       12.50 ns\n"
            "above 100.00 ns: 9 (2.250 %)\n");
}

TEST(FormatSamplesCsv, RowsInTheOrderGiven) {
  EXPECT_EQ(FormatSamplesCsv({80.5, 70.25, 900}), "sample,ns_per_hop\n0,80.500\n1,70.250\n2,900.000\n");
  EXPECT_EQ(FormatSamplesCsv({}), "sample,ns_per_hop\n");
}

}  // namespace
}  // namespace report
