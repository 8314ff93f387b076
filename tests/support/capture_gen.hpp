// A POST /capture body holding a Web App club page of about 2 MiB: items with the many members
// the Web App gives them. For the capture benchmarks and the tests that hold them to the same page.
#pragma once

#include <string>
#include <string_view>

#include "base/types.hpp"

namespace kvtest {

inline std::string club_page_capture(std::string_view url) {
  using kv::u64;
  std::string items;
  for (u64 i = 0; items.size() < 2 * 1024 * 1024 - 300; ++i) {
    if (i) items += ',';
    items += R"({"id":)" + std::to_string(150'000'000'000 + i) + R"(,"timestamp":1700000000,"formation":"f4231",)" +
             R"("untradeable":false,"assetId":)" + std::to_string(200'000 + i) + R"(,"rating":)" + std::to_string(60 + i % 40) +
             R"(,"itemType":"player","resourceId":)" + std::to_string(50'000'000 + i) +
             R"(,"owners":1,"discardValue":80,"itemState":"free","cardsubtypeid":3,"lastSalePrice":0,)" +
             R"("injuryType":"none","injuryGames":0,"preferredPosition":"CM","contract":7,"teamid":)" +
             std::to_string(1 + i % 600) + R"(,"rareflag":1,"playStyle":250,"leagueId":13,"assists":0,)" +
             R"("lifetimeAssists":0,"loyaltyBonus":0,"pile":5,"nation":)" + std::to_string(1 + i % 200) +
             R"(,"marketDataMinPrice":150,"marketDataMaxPrice":10000,"resourceGameYear":2027,"guidAssetId":"",)" +
             R"("groups":[4],"attributeArray":[80,81,82,83,84,85],"statsArray":[0,0,0,0,0],"skillmoves":3,)" +
             R"("weakfootabilitytypecode":3,"attackingworkrate":1,"defensiveworkrate":1,"gradingScore":45})";
  }
  return R"({"url":")" + std::string(url) + R"(","body":{"itemData":[)" + items + "]}}";
}

}  // namespace kvtest
