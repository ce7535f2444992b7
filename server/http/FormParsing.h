#pragma once

#include "ShopService.h"

#include <string>
#include <string_view>

// Query texts and form bodies as the clients send them.
namespace shophttp {
// "+" is a space and %XX the byte XX; a "%" without two hex digits stays as it is.
std::string urlDecoded(std::string_view text);
// Query text or a form body: pairs apart by "&", the key up to the pair's first "=" and
// the value all after it (further "=" included), both URL-decoded. A pair without "=" is
// its key with an empty value; a pair with an empty key is left out, and a pair that
// comes again byte for byte counts once (a repeated key with another value stays
// repeated, for the endpoints to refuse).
ShopParams parseParams(std::string_view text);
// The query of a request target as the client sent it: everything after its first "?".
ShopParams queryOf(std::string_view target);
}
