// The one topic builder and parser: every topic the protocol has, built
// and read back, and what the parser refuses.
#include <gtest/gtest.h>

#include <string>

#include "topics.h"

namespace sites {
namespace {

using Kind = Topic::Kind;

// Checks builder and parser against the same handwritten topic, so a mistake that both share
// cannot cancel itself out.
TEST(Topics, EachTopicIsReadAsItIsBuilt) {
  const SiteTopics north("signs", "north");
  // The built topic, the literal it must equal, and what the parser must read from that literal.
  // For status, errors and the two text topics the command stays empty, while result, state and
  // picture also leave their last level in it.
  struct Row {
    std::string built;
    const char* written;
    Kind kind;
    bool group;
    const char* name;
    const char* command;
  };
  for (const Row& row : {
           Row{north.status(), "signs/north/status", Kind::Status, false, "", ""},
           Row{north.errors(), "signs/north/errors", Kind::Errors, false, "", ""},
           Row{north.signCommand("lobby", "send"), "signs/north/sign/lobby/send", Kind::Command,
               false, "lobby", "send"},
           Row{north.groupCommand("all", "clock"), "signs/north/group/all/clock", Kind::Command,
               true, "all", "clock"},
           Row{north.result("lobby"), "signs/north/sign/lobby/result", Kind::Result, false, "lobby",
               "result"},
           Row{north.state("lobby"), "signs/north/sign/lobby/state", Kind::State, false, "lobby",
               "state"},
           Row{north.picture("lobby"), "signs/north/sign/lobby/picture", Kind::Picture, false,
               "lobby", "picture"},
           Row{north.textSet("lobby"), "signs/north/sign/lobby/text/set", Kind::TextSet, false,
               "lobby", ""},
           Row{north.textState("lobby"), "signs/north/sign/lobby/text/state", Kind::TextState,
               false, "lobby", ""},
       }) {
    EXPECT_EQ(row.built, row.written);
    // Parses the literal and not the built topic, so a fault in the builder does not blur what the
    // parser is tested for.
    const Topic topic = parseTopic("signs", row.written);
    EXPECT_EQ(topic.kind, row.kind) << row.written;
    EXPECT_EQ(topic.site, "north") << row.written;
    EXPECT_EQ(topic.group, row.group) << row.written;
    EXPECT_EQ(topic.name, row.name) << row.written;
    EXPECT_EQ(topic.command, row.command) << row.written;
  }
}

// The agent's own filters also match topics it publishes: signs/north/sign/+/+ takes in
// signs/north/sign/lobby/state. own() is what tells these from commands.
TEST(Topics, WhatTheAgentPublishesIsItsOwnAndNotACommand) {
  for (const char* own : {"signs/north/sign/lobby/result", "signs/north/sign/lobby/state",
                          "signs/north/sign/lobby/picture", "signs/north/sign/lobby/text/state",
                          "signs/north/status", "signs/north/errors"})
    EXPECT_TRUE(parseTopic("signs", own).own()) << own;
  // A group has no result of its own: its last level is a command's.
  const Topic groupResult = parseTopic("signs", "signs/north/group/doors/result");
  EXPECT_EQ(groupResult.kind, Kind::Command);
  EXPECT_FALSE(groupResult.own());
  // The parser does not know the commands' names. A last level such as fly is still read as a
  // command and left for others to judge.
  EXPECT_EQ(parseTopic("signs", "signs/north/sign/lobby/fly").kind, Kind::Command);
}

// Two ways to be outside: Foreign when the prefix or the site's name does not fit, Unknown when
// the site is read but the levels after it have no meaning. Neither counts as the agent's own.
TEST(Topics, TopicsOutsideTheProtocolAreRefused) {
  struct Row {
    const char* topic;
    Kind kind;
  };
  // The signsx row shows that the prefix must match up to its slash and not just as a beginning.
  // The row with two slashes has an empty site level, and + is a wildcard, not a name.
  for (const Row& row : {
           Row{"signs/north/sign/lobby", Kind::Unknown},
           Row{"signs/north/things/lobby/send", Kind::Unknown},
           Row{"signs/north/sign/lobby/text/get", Kind::Unknown},
           Row{"signs/north/group/doors/text/set", Kind::Unknown},
           Row{"signs/north/sign/lobby/send/now", Kind::Unknown},
           Row{"signs/north/health", Kind::Unknown},
           Row{"signs/north", Kind::Unknown},
           Row{"other/north/sign/lobby/send", Kind::Foreign},
           Row{"signsx/north/sign/lobby/send", Kind::Foreign},
           // A site's name is a sign name: letters, digits, - and _.
           Row{"signs/no.rth/sign/lobby/send", Kind::Foreign},
           Row{"signs//sign/lobby/send", Kind::Foreign},
           Row{"signs/+/sign/lobby/send", Kind::Foreign},
       }) {
    const Topic topic = parseTopic("signs", row.topic);
    EXPECT_EQ(topic.kind, row.kind) << row.topic;
    EXPECT_FALSE(topic.own()) << row.topic;
  }
}

// A name the signs file does not have is still read, so that the answer
// can say which.
TEST(Topics, ASignsNameIsReadAsWritten) {
  // The space would be refused in a site's name, but the name level is passed on unchecked.
  const Topic topic = parseTopic("signs", "signs/north/sign/no such/send");
  EXPECT_EQ(topic.kind, Kind::Command);
  EXPECT_EQ(topic.name, "no such");
}

TEST(Topics, FiltersAndRetainedTopics) {
  const SiteTopics north("signs", "north");
  // The + stands for exactly one level. A text/set topic has one level more than a command, so the
  // first filter misses it and it needs a third of its own. The vectors are compared in order.
  EXPECT_EQ(north.commandFilters(),
            (std::vector<std::string>{"signs/north/sign/+/+", "signs/north/group/+/+",
                                      "signs/north/sign/+/text/set"}));
  // The builder does not check the names it is given, so + for site and sign turns a topic into a
  // filter over all of them.
  EXPECT_EQ(SiteTopics("signs", "+").result("+"), "signs/+/sign/+/result");
  EXPECT_EQ(north.retained("lobby"), (std::vector<std::string>{"signs/north/sign/lobby/state",
                                                               "signs/north/sign/lobby/text/state",
                                                               "signs/north/sign/lobby/picture"}));
  const HomeAssistantTopics ha{"homeassistant"};
  EXPECT_EQ(ha.status(), "homeassistant/status");
  EXPECT_EQ(ha.deviceConfig("signagent_north"), "homeassistant/device/signagent_north/config");
  EXPECT_EQ(ha.entityConfig("button", "signagent_north", "lobby_clock"),
            "homeassistant/button/signagent_north/lobby_clock/config");
}

}  // namespace
}  // namespace sites
