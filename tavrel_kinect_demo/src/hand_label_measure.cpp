// The open/closed call of recordings of real people against the labels that
// their actions imply, from the hands CSV files of recording_touch_study
// (--hands-csv FILE --joints). Recordings are named a<action>_s<subject>_t<trial>.
//
//   open actions     3 (wave), 4 (clap), 18 (push), 20 (catch)
//   closed actions   13 (boxing), 19 (knock), 14 (baseball swing), 16 (arm curl)
//   acting hand      the right for 3, 19 and 20, both for the others
//   eligible frame   the acting hand's joint at least 0.15 m nearer the camera
//                    than the torso joint, or at least 0.25 m from it sideways (x)
//
// Per recording, of its eligible acting-hand frames that were called (open or
// closed), the share called closed (0.5 where none was called); then the area
// under the curve of that share over the recordings, closed actions positive
// (ties count half), and the share of eligible frames called at all. Prints
// one "# recording=..." line per recording, then one line "auc=... called_share=...".
// Also the median points of the hand records over every line of the files.
//
//   hand_label_measure [--subjects 1,3] CSV...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

const std::set<int> kOpenActions = { 3, 4, 18, 20 };
const std::set<int> kClosedActions = { 13, 19, 14, 16 };
const std::set<int> kRightHandActions = { 3, 19, 20 };
constexpr double kNearer = 0.15;    // metres nearer the camera than the torso joint
constexpr double kSideways = 0.25;  // metres from the torso joint along x

int usage()
{
  std::cerr << "usage: hand_label_measure [--subjects LIST] CSV...  (CSV: recording_touch_study --hands-csv FILE --joints)\n";
  return 2;
}

/** Action and subject of "a<action>_s<subject>_t<trial>"; false for another name. */
bool parseName(const std::string& name, int& action, int& subject)
{
  return std::sscanf(name.c_str(), "a%d_s%d_t", &action, &subject) == 2;
}

struct PerRecording
{
  int action = 0, subject = 0;
  long eligible = 0, called = 0, closed = 0;
  double closedShare() const { return called > 0 ? double(closed) / double(called) : 0.5; }
};

}  // namespace

int main(int argc, char** argv)
{
  std::set<int> subjects;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i)
  {
    const std::string a = argv[i];
    if (a == "--subjects" && i + 1 < argc)
    {
      std::stringstream list(argv[++i]);
      for (std::string s; std::getline(list, s, ',');)
        subjects.insert(std::atoi(s.c_str()));
    }
    else if (!a.empty() && a[0] == '-')
      return usage();
    else
      files.push_back(a);
  }
  if (files.empty())
    return usage();

  std::map<std::string, PerRecording> recordings;
  std::vector<long> points;
  for (const std::string& path : files)
  {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
    {
      std::cerr << path << ": cannot be read\n";
      return 1;
    }
    if (line != "recording,frame,side,points,state,hand_x,hand_y,hand_z,torso_x,torso_y,torso_z")
    {
      std::cerr << path << ": not a hands CSV with joints (recording_touch_study --hands-csv FILE --joints)\n";
      return 1;
    }
    while (std::getline(in, line))
    {
      std::stringstream s(line);
      std::vector<std::string> c;
      for (std::string cell; std::getline(s, cell, ',');)
        c.push_back(cell);
      int action = 0, subject = 0;
      if (c.size() != 11 || !parseName(c[0], action, subject))
      {
        std::cerr << path << ": not a line of a recording's hands: '" << line << "'\n";
        return 1;
      }
      if (!subjects.empty() && !subjects.count(subject))
        continue;
      const std::string& state = c[4];
      if (state != "none")
        points.push_back(std::atol(c[3].c_str()));
      if (!kOpenActions.count(action) && !kClosedActions.count(action))
        continue;
      if (kRightHandActions.count(action) && c[2] != "right")
        continue;
      const double hand_x = std::atof(c[5].c_str()), hand_z = std::atof(c[7].c_str());
      const double torso_x = std::atof(c[8].c_str()), torso_z = std::atof(c[10].c_str());
      PerRecording& r = recordings[c[0]];
      r.action = action;
      r.subject = subject;
      if (!(hand_z <= torso_z - kNearer || std::fabs(hand_x - torso_x) >= kSideways))
        continue;
      ++r.eligible;
      if (state == "open" || state == "closed")
        ++r.called;
      if (state == "closed")
        ++r.closed;
    }
  }

  std::vector<double> closed_shares, open_shares;
  long eligible = 0, called = 0;
  for (const auto& [name, r] : recordings)
  {
    const bool closed = kClosedActions.count(r.action) > 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", r.closedShare());
    std::cout << "# recording=" << name << " action=" << r.action << " label=" << (closed ? "closed" : "open")
              << " eligible=" << r.eligible << " called=" << r.called << " closed_share=" << buf << "\n";
    (closed ? closed_shares : open_shares).push_back(r.closedShare());
    eligible += r.eligible;
    called += r.called;
  }
  double wins = 0.0;
  for (double p : closed_shares)
    for (double n : open_shares)
      wins += p > n ? 1.0 : p == n ? 0.5 : 0.0;
  const size_t pairs = closed_shares.size() * open_shares.size();
  std::sort(points.begin(), points.end());
  char buf[256];
  std::snprintf(buf, sizeof buf, "auc=%s called_share=%s recordings=%zu eligible=%ld median_points=%ld",
                pairs ? std::to_string(wins / double(pairs)).substr(0, 5).c_str() : "-",
                eligible ? std::to_string(double(called) / double(eligible)).substr(0, 5).c_str() : "-",
                recordings.size(), eligible, points.empty() ? 0L : points[points.size() / 2]);
  std::cout << buf << "\n";
  return 0;
}
