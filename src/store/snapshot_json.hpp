// snapshot.json as text: the strict reader and the compact writer of the club record.
//
// The reader streams the text straight into the records (no intermediate document), so a large
// record loads at about the cost of tokenising it. Its rules: one object with white space around
// it; members matched by exact name; unknown members read over (well-formed, nesting at most
// 128 deep) and dropped; a known member or field given twice, a missing required one, a wrong
// type, null where no null is allowed, an integer with a sign, fraction or exponent or out of its
// width, or an id key that is not the plain decimal digits of a u64 make the input unreadable.
// Within one map a repeated key replaces the earlier entry; a repeated set element counts once.
//
// The writer produces one compact object in declared member order, ids ascending, text keys in
// byte order, with `GalleryCard.positions` left out when empty. It never writes what the reader
// refuses: invalid UTF-8 becomes U+FFFD and non-finite floats are clamped.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "json/json.hpp"
#include "store/records.hpp"

namespace kv::store {

// Reads snapshot.json's text (already known to be UTF-8; strings are checked all the same).
std::expected<Snapshot, std::string> parse_snapshot_text(std::string_view text);
// Reads a packaged copy's raw bytes; bytes that are not UTF-8 inside a string make it unreadable.
std::expected<Snapshot, std::string> parse_snapshot_bytes(std::string_view bytes);

// The compact JSON text of a snapshot, exactly as snapshot.json holds it.
std::string snapshot_to_json(const Snapshot& s);
// Appends the compact JSON text of the snapshot to out.
void append_snapshot_json(std::string& out, const Snapshot& s);
// Writes the same text to the open file fd in pieces as it is made. False on a write error
// (errno set).
bool write_snapshot_json(int fd, const Snapshot& s);

// The records in the same form, for replies that carry them (set-list rows, the summary, ...).
void put(json::Writer& w, const Item& x);
void put(json::Writer& w, const GalleryCard& x);
void put(json::Writer& w, const SlotObs& x);
void put(json::Writer& w, const SetObs& x);
void put(json::Writer& w, const Price& x);
void put(json::Writer& w, const ListObs& x);
void put(json::Writer& w, const SummaryObs& x);
void put(json::Writer& w, const FlagSample& x);
void put(json::Writer& w, const Acquired& x);
void put(json::Writer& w, const Snapshot& x);

}  // namespace kv::store
