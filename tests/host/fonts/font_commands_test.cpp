// The "fonts" command: granted to the page, answered on a worker with a list of names.
#include "commands_fixture.h"

namespace quorvex::testing_support {
namespace {

class FontCommandsTest : public CommandsTest {
 protected:
  CommandReply families(const Json& args) { return send("plugin:fonts|families", args); }
};

TEST_F(FontCommandsTest, ThePageMaySendIt) {
  const CommandSender page{"main", "main", "quorvex://localhost"};
  EXPECT_TRUE(compiled_permission_tables().check("plugin:fonts|families", page).ok());
  // Not from another origin.
  const CommandSender remote{"main", "main", "https://example.com"};
  EXPECT_FALSE(compiled_permission_tables().check("plugin:fonts|families", remote).ok());
}

TEST_F(FontCommandsTest, AnswersAListOfFamilyNamesFromAWorker) {
  services_.defer = true;
  int replies = 0;
  CommandReply reply;
  dispatch(env_, json_call("plugin:fonts|families", {{"text", "a"}}), [&](CommandReply r) {
    ++replies;
    reply = std::move(r);
  });
  // Nothing is listed on the caller's thread: the work waits for the worker.
  EXPECT_EQ(replies, 0);
  ASSERT_EQ(services_.deferred.size(), 1u);
  services_.run_deferred();
  ASSERT_EQ(replies, 1);
  ASSERT_TRUE(reply.ok) << error_of(reply);
  ASSERT_TRUE(reply.value.is_array());
  ASSERT_FALSE(reply.value.empty());
  for (const Json& name : reply.value) EXPECT_TRUE(name.is_string()) << name.dump();
  services_.defer = false;
  // Text with nothing to draw: every scalable family, at least those that cover "a".
  CommandReply all = families({{"text", ""}});
  ASSERT_TRUE(all.ok) << error_of(all);
  EXPECT_GE(all.value.size(), reply.value.size());
}

TEST_F(FontCommandsTest, RefusesBadArguments) {
  struct Case {
    Json args;
    std::string error;
  };
  const std::string prefix = "invalid args `text` for command `families`: ";
  for (const Case& c : std::vector<Case>{
           {{{"text", std::string(4097, 'a')}}, prefix + "the text is longer than 4096 bytes"},
           {{{"text", 5}}, ""},
           {Json::object(), ""},
       }) {
    CommandReply reply = families(c.args);
    EXPECT_FALSE(reply.ok) << c.args.dump();
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(reply), c.error);
    }
  }
  EXPECT_TRUE(families({{"text", std::string(4096, 'a')}}).ok);
}

}  // namespace
}  // namespace quorvex::testing_support
