#pragma once
// A GUI program has no console of its own. Its console lines go where its
// standard output already goes (a file or pipe it was started with), or to
// the console of the program that started it (cmd.exe, PowerShell); started
// from Explorer there is neither and the lines go nowhere. No console is
// ever opened.

namespace kalamora::win {

// Call first thing in main(). Returns true when console lines have a place.
bool attach_parent_console();

}  // namespace kalamora::win
