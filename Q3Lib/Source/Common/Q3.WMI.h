#pragma once
// Reading hardware facts from WMI: "query class X, read property Y of every
// object". The interfaces are the seam between the modules that collect facts
// and the machine, so collectors can be tested with prepared objects.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Q3.ComObj.h"

// One object that a WMI query returned.
class IWmiObject {
public:
  virtual ~IWmiObject() = default;
  // The value of the property AName (VT_NULL when the object holds none).
  // Raises EOleSysError when the object's class has no such property, with
  // WBEM_E_NOT_FOUND or DISP_E_MEMBERNOTFOUND (see IsMissingPropertyError),
  // or when the value cannot be read.
  virtual TOleVariant Value(const std::wstring& AName) const = 0;
};

using TWmiObjects = std::vector<std::unique_ptr<IWmiObject>>;

// A connection to one WMI namespace. Used on the thread that connected, which
// keeps COM initialised for as long as the connection is used.
class IWmiServices {
public:
  virtual ~IWmiServices() = default;
  // Runs "SELECT * FROM " + AClassName in the language "WQL" with flags 0 and
  // returns every object, in the order the query gives them; the caller owns
  // them. Raises EOleSysError when the query fails.
  virtual TWmiObjects ExecQuery(const std::wstring& AClassName) = 0;
};

// Makes a connection; raises when it cannot.
using TWmiConnector = std::function<std::unique_ptr<IWmiServices>()>;

// Connects to the namespace "root\cimv2" of the server "localhost" with the
// caller's own credentials. COM must be initialised on the calling thread.
// Raises EOleSysError when the locator cannot be created or the connection fails.
std::unique_ptr<IWmiServices> ConnectLocalWmi();

// Whether AErrorCode says that a class has no property of the name asked for:
// WBEM_E_NOT_FOUND from the object interface, DISP_E_MEMBERNOTFOUND through
// automation. Wine reports some properties of Windows that way.
bool IsMissingPropertyError(HRESULT AErrorCode) noexcept;

// The text of a WMI value. Null and empty give the empty text. An array gives
// "[" + its elements joined by "|" + "]", where integers are decimal,
// floating-point numbers in the general format, bytes the single character of
// that code, and strings, Booleans ("True", "False") and dates their text. Any
// other value gives its text form (a byte outside an array is decimal). Raises
// EOleSysError for a value with no text form (an embedded object).
std::wstring WmiValueText(const VARIANT& AValue);
