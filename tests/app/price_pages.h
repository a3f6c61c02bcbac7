// Made-up price tables in the tax authority's table shapes, written as
// pages of either layout.
#pragma once

#include <string>
#include <vector>

#include "app_test_support.h"

namespace qx::testing {

struct TableShape {
    std::string cellStyle;                       // style of every cell
    std::vector<std::string> header;             // inner HTML of the header cells
    std::vector<std::vector<std::string>> rows;  // inner HTML of each row's cells
};

// One tag or cell per line, as the older layout has it.
inline std::vector<std::string> TableLines(const TableShape& t)
{
    std::vector<std::string> lines = {"<table class=\"style9\" style=\"margin-left: auto; margin-right: auto;\">",
                                      "<tbody>"};
    auto addRow = [&](const std::vector<std::string>& cells) {
        lines.push_back("<tr>");
        for (const auto& c : cells) {
            lines.push_back("<td style=\"" + t.cellStyle + "\">");
            lines.push_back(c);
            lines.push_back("</td>");
        }
        lines.push_back("</tr>");
    };
    addRow(t.header);
    for (const auto& r : t.rows) addRow(r);
    lines.push_back("</tbody>");
    lines.push_back("</table>");
    return lines;
}

enum class Layout { Styled, Script };

inline std::string PageOf(const TableShape& t, Layout layout)
{
    std::vector<std::string> lines = TableLines(t);
    if (layout == Layout::Script) {
        std::string one;
        for (const auto& l : lines) one += (one.empty() ? "" : " ") + l;
        return ScriptPage(one);
    }
    std::string page = "<!DOCTYPE html>\r\n<html>\r\n<body>\r\n";
    for (const auto& l : lines) page += l + "\r\n";
    for (int i = static_cast<int>(lines.size()) + 3; i < 60; ++i) page += "<p>-</p>\r\n";
    return page + "</body></html>\r\n";
}

// The 2026 shape: protected and market columns, "-" where there is no
// price, some numbers bare, header words split by line breaks and spans.
inline TableShape Shape2026(const std::string& yearCell = "<p><strong>2026.év</strong></p>")
{
    return {
        "text-align: center;",
        {yearCell,
         "<p><strong><span>Ólmozatlan</span> <br>motorbenzin <br>ESZ-95 <br>(védett ár) <br>(Ft/l)</strong></p>",
         "<p><strong>Ólmozatlan <br>motorbenzin <br>ESZ-95 <br>(piaci <span>árszabás</span>) <br>(Ft/l)</strong></p>",
         "<p><strong>Gázolaj <br>(véd<span>ett</span> ár) <br>(Ft/l)</strong></p>",
         "<p><strong>Gázolaj <br>(piaci árszabás) <br>(Ft/l)</strong></p>",
         "<p><strong>Keverék <br>(Ft/l)</strong></p>", "<p><strong>LPG autógáz <br>(Ft/l)</strong></p>",
         "<p><strong>CNG <br>autógáz <br>(Ft/kg)</strong></p>"},
        {{"<p>március</p>", "<p>-</p>", "<p>655</p>", "<p>-</p>", "<p>668</p>", "<p>702</p>", "<p>371</p>",
          "<p>850</p>"},
         {"<p>február</p>", "<p>480</p>", "642", "<p>480</p>", "<p>653</p>", "699", "<p>-</p>", "<p>845</p>"},
         {"<p>január</p>", "<p>480</p>", "<p>-</p>", "<p>480</p>", "<p>-</p>", "<p>690</p>", "<p>380</p>",
          "<p>840</p>"},
         {"<p>december <br>(2025)</p>", "<p>470</p>", "<p>-</p>", "<p>470</p>", "<p>-</p>", "<p>680</p>", "<p>375</p>",
          "<p>830</p>"}}};
}

// The grid the 2026 shape gives (slots petrol, petrol market, mixture,
// diesel, diesel market, LPG).
inline THaviArak Grid2026()
{
    THaviArak g{};
    g[0] = {480, 480, 690, 480, 480, 380};
    g[1] = {480, 642, 699, 480, 653, 0};
    g[2] = {655, 655, 702, 668, 668, 371};
    return g;
}

// The 2022 shape: "hatósági" where 2026 has "védett", market columns empty
// in the first half of the year, other cell styles, bare month cells. This
// one names no year.
inline TableShape Shape2022()
{
    return {"text-align: center; vertical-align: middle;",
            {"<p><strong>Hónap</strong></p>",
             "<p><strong>Ólmozatlan motorbenzin ESZ-95 <br>(hatósági árszabás) (Ft/l)</strong></p>",
             "<p><strong>Ólmozatlan motorbenzin ESZ-95 <br>(piaci árszabás) (Ft/l)</strong></p>",
             "<p><strong>Gázolaj <br>(hatósági árszabás) (Ft/l)</strong></p>",
             "<p><strong>GÁZOLAJ <br>(PIACI árszabás) (Ft/l)</strong></p>", "<p><strong>Keverék (Ft/l)</strong></p>",
             "<p><strong>LPG autógáz (Ft/l)</strong></p>", "<p><strong>CNG autógáz (Ft/kg)</strong></p>"},
            {{"július", "<p>480</p>", "<p>750</p>", "<p>480</p>", "<p>800</p>", "<p>810</p>", "<p>390</p>",
              "<p>900</p>"},
             {"<p>június</p>", "<p>480</p>", "<p>-</p>", "<p>480</p>", "<p>-</p>", "<p>700</p>", "<p>360</p>",
              "<p>880</p>"},
             {"január", "480", "-", "480", "&nbsp;", "520", "320", "600"}}};
}

inline THaviArak Grid2022()
{
    THaviArak g{};
    g[0] = {480, 480, 520, 480, 480, 320};
    g[5] = {480, 480, 700, 480, 480, 360};
    g[6] = {480, 750, 810, 480, 800, 390};
    return g;
}

// The classic five columns; one month has a "-" cell, which holds no price
// and still counts as the diesel column.
inline TableShape ShapeClassic(const std::string& yearCell = "<p><strong>2026.év</strong></p>")
{
    return {"text-align: center;",
            {yearCell, "<p><strong><em>Ólmozatlan <br>motorbenzin <br>ESZ-95 <br>(Ft/l)</em></strong></p>",
             "<p><strong><em>Gázolaj <br>(Ft/l)</em></strong></p>",
             "<p><strong><em>Keverék <br>(Ft/l)</em></strong></p>",
             "<p><strong><em>LPG autógáz <br>(Ft/l)</em></strong></p>",
             "<p><strong><em>CNG<br>autógáz<br>(Ft/kg)</em></strong></p>"},
            {{"<p>február</p>", "<p>512</p>", "<p>-</p>", "<p>530</p>", "<p>290</p>", "<p>800</p>"},
             {"<p>január</p>", "<p>510</p>", "<p>520</p>", "<p>540</p>", "<p>300</p>", "<p>810</p>"},
             {"<p>december <br>(2025)</p>", "<p>470</p>", "<p>480</p>", "<p>490</p>", "<p>280</p>", "<p>790</p>"}}};
}

// The classic header with the given month rows.
inline TableShape Classic(std::vector<std::vector<std::string>> rows)
{
    TableShape t = ShapeClassic();
    t.rows = std::move(rows);
    return t;
}

inline THaviArak GridClassic()
{
    THaviArak g{};
    g[0] = {510, 0, 540, 520, 0, 300};
    g[1] = {512, 0, 530, 0, 0, 290};
    return g;
}

// The classic columns in another order (CNG first): read by the header.
inline TableShape ShapeCngFirst()
{
    return {"text-align: center;",
            {"<p>2026.év</p>", "<p>CNG autógáz (Ft/kg)</p>", "<p>Ólmozatlan motorbenzin ESZ-95 (Ft/l)</p>",
             "<p>Gázolaj (Ft/l)</p>", "<p>Keverék (Ft/l)</p>", "<p>LPG autógáz (Ft/l)</p>"},
            {{"<p>január</p>", "<p>810</p>", "<p>510</p>", "<p>520</p>", "<p>540</p>", "<p>300</p>"}}};
}

inline THaviArak GridCngFirst()
{
    THaviArak g{};
    g[0] = {510, 0, 540, 520, 0, 300};
    return g;
}

}  // namespace qx::testing
