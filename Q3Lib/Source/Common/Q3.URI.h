#pragma once
// Addresses: a parsed address with an ordered list of query parameters, the
// percent-encodings of query components, and the resolution of a reference
// (a redirect's Location) against a base address. Needs nothing of the system.
// Stateless routines; any thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A parsed address: scheme, host (with port), path and an ordered list of query
// parameters. Printing percent-encodes names and values as query components.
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

// AText's UTF-8 bytes percent-encoded for a query: every byte outside 0x21 to
// 0x7E, and each of " # ' < >, becomes "%" and two upper-case hexadecimal
// digits; every other byte (% [ ] + / = & : included) is kept. "[KV] Main"
// gives "[KV]%20Main".
std::wstring PercentEncodeQuery(const std::wstring& AText);

// The address that AReference leads to from the absolute address ABase:
// absolute references as they are, scheme-relative, host-relative, query-only
// and path-relative ones resolved as RFC 3986 describes (dot segments removed).
// Blanks and tabs around the reference are ignored; fragments are dropped.
std::wstring ResolveURI(const std::wstring& ABase, const std::wstring& AReference);

// AText up to its first "#": an address without its fragment.
std::wstring_view WithoutFragment(std::wstring_view AText);
