#pragma once

// The outcome of one step of the stock-in window: a lookup, a barcode generation, a
// submission, a category step or a label print. The window turns it into what it shows through the
// stock message table; local and account mode word some outcomes differently.
enum class StockOutcome {
    Done, // found, generated, stored, or a category list loaded
    NoAnswer, // the request failed (empty reply); a generation also when refused
    NotFound, // no product with the barcode
    Refused, // the server refused (status not "200")
    TooShort, // the server's generated code has fewer than 13 characters
    Empty, // a category list without entries
    Unchanged, // local mode: no first-level categories, nothing to load or resolve
    MissingFields, // a required entry field is empty
    NoRights, // the bar's statistics are for the owner ("boss") only
    Announced, // a step that tells its state before it starts
    BadCount, // a label print count below zero
    TooManyCopies, // a label print count above what one print may ask (detail: that maximum)
    BadPrice, // a label preview with a negative price
    UnknownSize, // a small-label size without a template (detail: the size)
    NoTemplate, // the label template file is missing (detail: its path)
    BarcodeProblem, // the label's barcode cannot be drawn (detail: why)
    PrintFailed, // the printer refused the labels (detail: its error)
};
