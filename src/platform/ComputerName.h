// The computer name.
#pragma once

#include <QString>

// The host name (gethostname) cut to its first 15 characters; empty when it cannot be read.
QString GetComputerName();
