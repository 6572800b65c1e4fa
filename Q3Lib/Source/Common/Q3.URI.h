#pragma once
// A parsed address: scheme, host (with port), path and an ordered list of query
// parameters. Printing percent-encodes names and values as query components.

#include <string>
#include <utility>
#include <vector>

class TURI {
public:
  // Splits "scheme://host[:port][/path][?query]". Query parameters already in
  // the text are kept as they are written.
  explicit TURI(const std::wstring& AText);

  // Appends a parameter; both parts are encoded when the address is printed.
  TURI& AddParameter(const std::wstring& AName, const std::wstring& AValue);

  const std::wstring& Scheme() const { return FScheme; }
  const std::wstring& Host() const { return FHost; }
  const std::wstring& Path() const { return FPath; }
  const std::vector<std::pair<std::wstring, std::wstring>>& Params() const { return FParams; }

  std::wstring ToString() const;

private:
  std::wstring FScheme;
  std::wstring FHost;
  std::wstring FPath;
  std::wstring FRawQuery;
  std::vector<std::pair<std::wstring, std::wstring>> FParams;
};

// Percent-encodes the UTF-8 bytes of AText, keeping only A-Z a-z 0-9 - . _ ~.
std::wstring URLEncodeComponent(const std::wstring& AText);

// UTF-16 to UTF-8 and back (the wire and hashing use UTF-8).
std::string ToUTF8(const std::wstring& AText);
std::wstring FromUTF8(const std::string& AText);
