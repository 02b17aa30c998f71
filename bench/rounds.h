// The rounds of the programs that run each case in a process of their own
// (kyo_headline and its growth table): the case run as a child of this
// very program, and what the rounds' figures come to.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace kyo::bench {

// This program's own path (/proc/self/exe).
std::string SelfPath();

// This program run again with `args`; what it wrote to its standard
// output. A child that fails ends this program with status 1.
std::string RunSelf(const std::string& self, std::initializer_list<std::string> args);

double Median(std::vector<double> v);
// "0.93 (0.81-1.02)": the median of the rounds, the lowest and the highest.
std::string Spread(const std::vector<double>& v);
// "1234", or "-" for no rate.
std::string Number(double v);
// The three load averages of /proc/loadavg.
std::string LoadAverage();

}  // namespace kyo::bench
