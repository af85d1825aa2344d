/*
 * Holds the single Class_Ref of the base command, built on first use.
 */
#include "tessera/pure_mvc/simple_command.h"

namespace PureMVC {

Simple_Command::Class_Ref& Simple_Command::class_ref() {
  static Class_Ref ref("Simple_Command::Class_Ref");
  return ref;
}

}  // namespace PureMVC
