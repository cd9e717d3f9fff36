/*
 * Percentiles of timing samples, for the benchmarks' summaries.
 */
#ifndef TAVREL_KINECT_BENCH_SAMPLE_STATISTICS_H
#define TAVREL_KINECT_BENCH_SAMPLE_STATISTICS_H

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tavrel_kinect_bench
{

/** The @p q quantile (0 to 1) of @p v, interpolated between neighbours; 0 for no samples. */
inline double percentile(std::vector<double> v, double q)
{
  if (v.empty())
    return 0.0;
  std::sort(v.begin(), v.end());
  const double pos = q * double(v.size() - 1);
  const size_t lo = size_t(pos);
  const size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (pos - double(lo));
}

}  // namespace tavrel_kinect_bench

#endif  // TAVREL_KINECT_BENCH_SAMPLE_STATISTICS_H
