#pragma once
// What the collection service must receive as the default client id, computed
// the way a peer would: the MD5 digest of the system drive's volume serial in
// eight upper-case hexadecimal digits.

#include <string>

std::string DefaultClientId();
