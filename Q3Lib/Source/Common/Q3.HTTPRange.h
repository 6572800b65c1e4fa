#pragma once
// Range requests for a client that holds the first part of a representation and
// asks for the rest: the validator it may put in If-Range, the Range it sends,
// and the Content-Range of the partial answer it gets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Q3.HTTPClient.h"

// The value for an If-Range header that makes a later request for the rest of
// AResponse's representation conditional on it being unchanged; empty when the
// answer carries no validator a client may send there (RFC 9110, 13.1.5): a
// strong entity tag as sent; without an ETag header, the Last-Modified date as
// sent when it is a strong validator, that is when the answer's Date is at
// least one second later (8.8.2.2). A weak or malformed entity tag gives none
// (the date may not stand in for an entity tag the client has). Any thread.
std::wstring IfRangeValidator(const THTTPResponse& AResponse);

// "bytes=AFirstByte-": the rest of the representation from AFirstByte on.
std::wstring RangeFrom(int64_t AFirstByte);

// A Content-Range of a partial answer: bytes First to Last, both included, of
// a representation of CompleteLength bytes (-1 when the server sent "*").
struct TContentRange {
  int64_t First = 0;
  int64_t Last = 0;
  int64_t CompleteLength = -1;
};

// AValue parsed as "bytes <first>-<last>/<length or *>" (the unit in any case,
// blanks around the value ignored); nothing when it is malformed, names another
// unit, is an unsatisfied range ("bytes */<length>"), or when last lies before
// first or not below the length.
std::optional<TContentRange> ParseContentRange(std::wstring_view AValue);
