// How the areas of the layer's sources (the folders of platform/src) include one another: no circle
// between areas, and an area's _internal.h headers are its own. A header that several areas use
// says so in its name (window_shared.h), so that a change to an internal header stays in its area.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One #include "area/..." line of a source of another area.
struct Include {
  std::string file;    // the including source, relative to platform/src
  std::string header;  // as written: "area/name.h"
};

struct AreaGraph {
  // from area -> to area -> the lines that make the edge
  std::map<std::string, std::map<std::string, std::vector<Include>>> edges;
  std::vector<Include> foreign_internals;  // another area's _internal.h
};

AreaGraph ReadGraph(const fs::path& sources) {
  AreaGraph graph;
  const std::regex include_line(R"(^\s*#\s*include\s*"([^"/]+)/([^"]+)\")");
  for (const auto& item : fs::recursive_directory_iterator(sources)) {
    const std::string extension = item.path().extension().string();
    if (!item.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
    const fs::path relative = item.path().lexically_relative(sources);
    const std::string area = relative.begin()->string();
    std::ifstream in(item.path());
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
      if (!std::regex_search(line, match, include_line)) continue;
      const std::string to = match[1].str();
      const std::string name = match[2].str();
      if (to == area || !fs::is_directory(sources / to)) continue;  // its own, or a public header
      const Include include{relative.generic_string(), to + "/" + name};
      graph.edges[area][to].push_back(include);
      if (name.ends_with("_internal.h")) graph.foreign_internals.push_back(include);
    }
  }
  return graph;
}

// The groups of areas that reach one another (strongly connected, more than one area each).
std::vector<std::set<std::string>> Circles(const AreaGraph& graph) {
  std::set<std::string> areas;
  for (const auto& [from, targets] : graph.edges) {
    areas.insert(from);
    for (const auto& target : targets) areas.insert(target.first);
  }
  const auto reachable = [&](const std::string& start) {
    std::set<std::string> seen;
    std::vector<std::string> pending{start};
    while (!pending.empty()) {
      const std::string area = pending.back();
      pending.pop_back();
      const auto found = graph.edges.find(area);
      if (found == graph.edges.end()) continue;
      for (const auto& target : found->second)
        if (seen.insert(target.first).second) pending.push_back(target.first);
    }
    return seen;
  };
  std::map<std::string, std::set<std::string>> reach;
  for (const std::string& area : areas) reach[area] = reachable(area);
  std::vector<std::set<std::string>> circles;
  std::set<std::string> placed;
  for (const std::string& area : areas) {
    if (placed.count(area) || !reach[area].count(area)) continue;
    std::set<std::string> group{area};
    for (const std::string& other : reach[area])
      if (reach[other].count(area)) group.insert(other);
    placed.insert(group.begin(), group.end());
    circles.push_back(group);
  }
  return circles;
}

std::string Describe(const AreaGraph& graph, const std::set<std::string>& circle) {
  std::string text;
  for (const std::string& from : circle) {
    for (const auto& [to, includes] : graph.edges.at(from)) {
      if (!circle.count(to)) continue;
      text += "  " + from + " -> " + to + ":";
      for (const Include& include : includes) text += " " + include.file + " (" + include.header + ")";
      text += "\n";
    }
  }
  return text;
}

const fs::path kSources = KST_PLATFORM_SOURCES;

TEST(AreaIncludes, TheSourcesAreThere) {
  const AreaGraph graph = ReadGraph(kSources);
  // The layer's areas include the host helpers; a graph without them read the wrong folder.
  ASSERT_TRUE(graph.edges.count("machine")) << kSources;
  EXPECT_TRUE(graph.edges.at("machine").count("host"));
}

TEST(AreaIncludes, NoCircleBetweenAreas) {
  const AreaGraph graph = ReadGraph(kSources);
  for (const std::set<std::string>& circle : Circles(graph)) {
    std::string names;
    for (const std::string& area : circle) names += " " + area;
    ADD_FAILURE() << "these areas include one another:" << names << "\n" << Describe(graph, circle);
  }
}

TEST(AreaIncludes, NoAreaIncludesAnothersInternalHeader) {
  const AreaGraph graph = ReadGraph(kSources);
  for (const Include& include : graph.foreign_internals)
    ADD_FAILURE() << include.file << " includes another area's " << include.header;
}

}  // namespace
