/*
 * Builds the topics of one site and reads topics back into their parts. The builders share base(),
 * which gives prefix and site, and the ones for a sign go through sign(). parseTopic goes the
 * other way: it strips the prefix, splits the rest at the slashes and decides by the number of
 * levels and their words. A new kind of topic has to be added on both sides, or it is built but
 * not recognised.
 */
#include "topics.h"

#include "signs.h"

namespace sites {

namespace {

// Empty levels are kept: "a//b" gives "a", "" and "b". Even an empty text gives one empty level,
// so the result is never empty and levels[0] can be read without a check.
std::vector<std::string> levelsOf(const std::string& text) {
  std::vector<std::string> levels;
  std::size_t from = 0;
  for (;;) {
    const auto slash = text.find('/', from);
    levels.push_back(
        text.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) return levels;
    from = slash + 1;
  }
}

}  // namespace

SiteTopics::SiteTopics(std::string prefix, std::string site)
    : prefix_(std::move(prefix)), site_(std::move(site)) {}

// Ends in a slash, so callers add their part without one.
std::string SiteTopics::base() const { return prefix_ + "/" + site_ + "/"; }
std::string SiteTopics::status() const { return base() + "status"; }
std::string SiteTopics::errors() const { return base() + "errors"; }

// The leaf may hold a slash itself, as text/set does, which makes the topic one level longer.
std::string SiteTopics::sign(const std::string& name, const std::string& leaf) const {
  return base() + "sign/" + name + "/" + leaf;
}

std::string SiteTopics::signCommand(const std::string& name, const std::string& command) const {
  return sign(name, command);
}
std::string SiteTopics::groupCommand(const std::string& group, const std::string& command) const {
  return base() + "group/" + group + "/" + command;
}
std::string SiteTopics::result(const std::string& name) const { return sign(name, "result"); }
std::string SiteTopics::state(const std::string& name) const { return sign(name, "state"); }
std::string SiteTopics::picture(const std::string& name) const { return sign(name, "picture"); }
std::string SiteTopics::textSet(const std::string& name) const { return sign(name, "text/set"); }
std::string SiteTopics::textState(const std::string& name) const {
  return sign(name, "text/state");
}

std::vector<std::string> SiteTopics::retained(const std::string& name) const {
  return {state(name), textState(name), picture(name)};
}

std::vector<std::string> SiteTopics::commandFilters() const {
  return {signCommand("+", "+"), groupCommand("+", "+"), textSet("+")};
}

// What is returned early keeps the fields read so far, so callers must look at the kind before
// they use the rest.
Topic parseTopic(const std::string& prefix, const std::string& topic) {
  Topic read;
  const std::string head = prefix + "/";
  // The slash is part of the comparison, so the prefix signs does not match signsx/north.
  if (topic.compare(0, head.size(), head) != 0) return read;
  const std::vector<std::string> levels = levelsOf(topic.substr(head.size()));
  if (!core::isSignName(levels[0])) return read;
  read.site = levels[0];
  // From here the site is known, and the kind stays Unknown unless a shape below fits.
  read.kind = Topic::Kind::Unknown;
  if (levels.size() == 2) {
    if (levels[1] == "status") read.kind = Topic::Kind::Status;
    else if (levels[1] == "errors") read.kind = Topic::Kind::Errors;
    return read;
  }
  // Three levels, as in north/sign/lobby, name a sign but no action.
  if (levels.size() < 4 || (levels[1] != "sign" && levels[1] != "group")) return read;
  read.group = levels[1] == "group";
  read.name = levels[2];
  if (levels.size() == 4) {
    read.command = levels[3];
    read.kind = Topic::Kind::Command;
    // Only a sign has result, state and picture topics. Under a group the same words stay
    // commands.
    if (!read.group) {
      if (levels[3] == "result") read.kind = Topic::Kind::Result;
      else if (levels[3] == "state") read.kind = Topic::Kind::State;
      else if (levels[3] == "picture") read.kind = Topic::Kind::Picture;
    }
    return read;
  }
  // With five levels only a sign's text/set and text/state have a meaning; anything else stays
  // Unknown.
  if (levels.size() == 5 && !read.group && levels[3] == "text") {
    if (levels[4] == "set") read.kind = Topic::Kind::TextSet;
    else if (levels[4] == "state") read.kind = Topic::Kind::TextState;
  }
  return read;
}

std::string HomeAssistantTopics::status() const { return prefix + "/status"; }

std::string HomeAssistantTopics::deviceConfig(const std::string& node) const {
  return prefix + "/device/" + node + "/config";
}

std::string HomeAssistantTopics::entityConfig(const std::string& component, const std::string& node,
                                              const std::string& object) const {
  return prefix + "/" + component + "/" + node + "/" + object + "/config";
}

}  // namespace sites
