#pragma once
// Feed texts the end-to-end runs play through scanner-sim.

#include <string>

namespace e2e {

// Five symbols whose orders differ on every tab, and two after-hours rows.
inline const std::string SNAPSHOT =
    R"({"type":"snapshot","symbols":[)"
    R"({"sym":"NVDA","name":"NVIDIA Corp","last":812.4,"chg":3.2,"vol":52000000,"rvol":2.1,"float":null,"gap":1.5,"hod":815,"hodc":9,"dvol":420000000,"mcap":null,"sector":"Technology","tc":90000,"vpm":120000},)"
    R"({"sym":"TSLA","name":"Tesla Inc","last":245.1,"chg":-2.4,"vol":38000000,"rvol":1.4,"gap":-1.1,"hod":252.3,"hodc":0,"dvol":930000000,"sector":"Consumer Cyclical","tc":80000,"vpm":95000},)"
    R"({"sym":"AAPL","name":"Apple Inc","last":187.5,"chg":0.0,"vol":21000000,"rvol":null,"gap":0.2,"hod":189,"hodc":2,"dvol":390000000,"sector":"Technology","tc":50000,"vpm":40000},)"
    R"({"sym":"ABCD","name":"Abacus Labs","last":0.85,"chg":12.5,"vol":900,"rvol":5.0,"gap":null,"hod":0.9,"hodc":7,"dvol":765,"sector":"Healthcare","tc":200000,"vpm":15},)"
    R"({"sym":"XOM","name":"Exxon Mobil","last":104.2,"vol":15500000,"rvol":0.9,"gap":-0.3,"hod":105,"hodc":0,"dvol":1600000000,"sector":"Energy","tc":30000,"vpm":500000}]})";

inline const std::string AFTERHOURS =
    R"({"type":"afterhours","symbols":[)"
    R"({"sym":"AMD","name":"Advanced Micro","last":150.25,"prev":145.0,"chg":3.62,"vol":1200000,"dvol":180300000},)"
    R"({"sym":"INTC","name":null,"last":30.1,"prev":31.0,"chg":-2.9,"vol":800000,"dvol":24080000}]})";

// Seven rows whose symbols hold code points that terminals measure differently: U+0378
// (unassigned), U+FFFE (a noncharacter) and U+1FAE8 (an emoji of Unicode 15). Volume order puts
// three of them on the shaded lines; on the Gainers tab, which leaves out AAA, every row moves
// up one line and its shading changes. The longest symbol is third in dollar volume and too long
// for the summary's leaders line, so that line runs through it into the box's right border.
inline const std::string UNSURE_WIDTHS = [] {
  auto row = [](const std::string& sym, int vol_millions, int chg, int dvol_millions, int hodc,
                const std::string& sector) {
    return R"({"sym":")" + sym + R"(","last":10,"chg":)" + std::to_string(chg) + R"(,"vol":)" +
           std::to_string(vol_millions * 1000000) + R"(,"rvol":null,"gap":null,"hod":10,"hodc":)" +
           std::to_string(hodc) + R"(,"dvol":)" + std::to_string(dvol_millions * 1000000) +
           (sector.empty() ? "" : R"(,"sector":")" + sector + "\"") + R"(,"tc":1,"vpm":1000})";
  };
  const std::string emoji = R"(\ud83e\udee8)";
  return R"({"type":"snapshot","symbols":[)" + row("AAA", 7, -1, 1, 0, "") + "," +
         row(R"(X\u0378Y)", 6, 6, 800, 5, R"(Tech\ufffe)") + "," + row("BBB", 5, 5, 1, 0, "") + "," +
         row(R"(\ufffeQ)", 4, 4, 1, 9, "") + "," + row("CCC", 3, 3, 1, 0, "") + "," +
         row("E" + emoji, 2, 2, 900, 7, "") + "," +
         row("L" + emoji + R"(\ufffe\u0378)" + std::string(80, 'M'), 1, 1, 700, 0, "") + "]}";
}();

}  // namespace e2e
