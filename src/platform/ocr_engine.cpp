/*
 * Writes an OCR word as a JSON object of its five fields and reads one back, each field required,
 * so get reads what put writes.
 */
#include "platform/ocr_engine.hpp"

namespace kv::platform {

void put(json::Writer& w, const OcrWord& word) {
  w.begin_object();
  w.member("text", word.text);
  w.member("x", word.x);
  w.member("y", word.y);
  w.member("width", word.width);
  w.member("height", word.height);
  w.end_object();
}

void get(const json::Value& v, OcrWord& word) {
  json::ObjectIn in(v);
  in.required("text", word.text);
  in.required("x", word.x);
  in.required("y", word.y);
  in.required("width", word.width);
  in.required("height", word.height);
}

}  // namespace kv::platform
