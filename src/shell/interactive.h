// The interactive mode: the full-screen console with its function-key menu.
#pragma once

namespace vorandel::shell {

// Runs the interactive mode until ESC or an internal error; returns the exit code.
int interactive_main();

}  // namespace vorandel::shell
