// Every topic of the sites protocol, built and read here and nowhere else.
// A site's topics lie under "P/S/" (P the topic prefix, S the site):
//
//   P/S/status                          online or offline (retained, the will)
//   P/S/errors                          a topic the agent could not route
//   P/S/sign/N/<command>                send, preview, delete, clock, reset, list, params
//   P/S/group/G/<command>               the same for every sign of group G ("all": every sign)
//   P/S/sign/N/result                   the answers, and a list's progress
//   P/S/sign/N/state                    the sign's state (retained)
//   P/S/sign/N/picture                  what the sign shows, a GIF (retained)
//   P/S/sign/N/text/set, text/state     Home Assistant's text entity
//
// A builder takes "+" for a name to make a subscription's filter.
#pragma once

#include <string>
#include <vector>

namespace sites {

class SiteTopics {
 public:
  SiteTopics(std::string prefix, std::string site);

  const std::string& prefix() const { return prefix_; }
  const std::string& site() const { return site_; }
  std::string base() const;  // "P/S/"

  std::string status() const;
  std::string errors() const;
  std::string signCommand(const std::string& sign, const std::string& command) const;
  std::string groupCommand(const std::string& group, const std::string& command) const;
  std::string result(const std::string& sign) const;
  std::string state(const std::string& sign) const;
  std::string picture(const std::string& sign) const;
  std::string textSet(const std::string& sign) const;
  std::string textState(const std::string& sign) const;
  // Everything retained for one sign: what is cleared when it goes.
  std::vector<std::string> retained(const std::string& sign) const;
  // What an agent subscribes to: its signs' and groups' commands and texts.
  std::vector<std::string> commandFilters() const;

 private:
  std::string sign(const std::string& name, const std::string& leaf) const;
  std::string prefix_;
  std::string site_;
};

// A topic as read.
struct Topic {
  enum class Kind {
    Status,     // P/S/status
    Errors,     // P/S/errors
    Command,    // P/S/sign/N/<command> or P/S/group/G/<command>: any last level
    TextSet,    // P/S/sign/N/text/set
    Result,     // P/S/sign/N/result
    State,      // P/S/sign/N/state
    Picture,    // P/S/sign/N/picture
    TextState,  // P/S/sign/N/text/state
    Unknown,    // under P/S/, none of these
    Foreign,    // not under P/ at all, or S is not a site's name
  };
  Kind kind = Kind::Foreign;
  std::string site;
  bool group = false;
  std::string name;     // the sign's or the group's
  std::string command;  // Command: the last level
  // What the agent itself publishes, never a command for it.
  bool own() const {
    return kind == Kind::Result || kind == Kind::State || kind == Kind::Picture ||
           kind == Kind::TextState || kind == Kind::Status || kind == Kind::Errors;
  }
};

// `prefix` is P. A site's name is a sign name (core::isSignName); a sign's
// or group's name is whatever the level holds, so an answer can name it.
Topic parseTopic(const std::string& prefix, const std::string& topic);

// Home Assistant's side: the status it announces itself on and the
// discovery configs' topics. `node` is the device's node id.
struct HomeAssistantTopics {
  std::string prefix;  // "homeassistant"
  std::string status() const;
  std::string deviceConfig(const std::string& node) const;
  std::string entityConfig(const std::string& component, const std::string& node,
                           const std::string& object) const;
};

}  // namespace sites
