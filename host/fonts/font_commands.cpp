// The "fonts" command: the font families a caption's style may offer for its text.
//
//   families {text}
//     The installed scalable families that cover every character of `text` but white space
//     (font_families.h): a list of names, sorted without regard to case. `text` is at most
//     4096 bytes; "" lists every scalable family. The fonts are listed on a worker.
#include "bridge/command_table.h"
#include "fonts/font_families.h"

namespace quorvex {

namespace {

Result<void> families_command(CommandEnv& env, CommandCall&, const Args& args, const Admission&,
                              const Reply& reply) {
  QUORVEX_TRY(text, args.required_string("text"));
  if (auto checked = check_family_text(text); !checked)
    return args.invalid("text", checked.error());
  reply_from_worker(
      env,
      [text = std::move(text)]() -> Result<Json> {
        QUORVEX_TRY(families, font_families(text));
        return Json(std::move(families));
      },
      reply);
  return {};
}

const CommandEntry kFontCommands[] = {
    in_default(starts("families", families_command)),
};

}  // namespace

const CommandGroup& fonts_group() {
  static const CommandGroup group{"fonts", "fonts", kFontCommands};
  return group;
}

}  // namespace quorvex
