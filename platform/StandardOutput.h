// Where a program without a console window writes its standard output and error.
#pragma once

namespace tavik {

// Output goes where the starter reads it: the pipes or files it handed over, else the console the program
// was started from, if any. Bytes are written as they are, without line-end translation.
void ConnectStandardOutput();

} // namespace tavik
