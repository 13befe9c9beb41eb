// The manual pages of quorvia-batch and quorvia and the bash completion of
// quorvia-batch, made from the option table and the settings key table, so that
// they say what --help says.
#pragma once

#include <string>

// quorvia-batch(1) in man(7) markup; Version goes into the page's footer.
std::string BatchManPage(const std::string& Version);
// quorvia(1), the window.
std::string WindowManPage(const std::string& Version);
// A bash completion script for quorvia-batch: every option, and for an option's
// value its words, folders (DIR) or files (FILE).
std::string BashCompletion();
