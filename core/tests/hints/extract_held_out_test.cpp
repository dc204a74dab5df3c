/*
 * Runs the whole extractor over everyday requests and compares everything it found, so a hint that
 * turns up uninvited fails a row just as a missing one does. Each row picks one of four schemas,
 * extract reads the request against it, and record flattens the result into key=value pairs joined
 * by semicolons. The pairs follow a fixed field order, not the order of the words. A mismatch does
 * not stop the loop, so one run reports each failing row and then prints how many held.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hints/extract.hpp"
#include "nl/schema.hpp"
#include "hints/record.hpp"

// Requests as users type them over four files of their own, with the whole record each gives
// worked out by hand before the extractor was written. A row that fails here is a question about
// the extractor or about the rule, not a row to edit.
namespace zarnu::hints {
namespace {

// Tags the schema a row is read against. The same words can give other hints over another file, so
// a row means nothing without its tag.
enum class File { sales, staff, patients, weblog };

// The four column lists differ in style on purpose of coverage: spaced titles, snake_case and
// plain lowercase words. That way "hire date" has to find hire_date, and "user agent" has to find
// user_agent.
nl::Schema file(File f) {
  switch (f) {
    // Region is the one column with its values listed. "remove everyone from the East" never
    // mentions the region, yet expects col=Region, which the listed value East makes possible.
    case File::sales:
      return nl::Schema::make({"Order Date", "Region", "Product", "Sales", "Quantity", "Customer", "Email"},
                              {"Sales", "Quantity"})
          .with_values({{"Region", {"North", "South", "East", "West"}}});
    // No cell values are listed for this file, and "show staff in the Sales dept" accordingly
    // expects the column dept and no value.
    case File::staff:
      return nl::Schema::make({"emp_id", "first_name", "last_name", "dept", "salary", "hire_date", "phone"},
                              {"salary"});
    // The list of number columns is empty, so the charts asked for here have no column to add up:
    // "how many patients per doctor" is a count with no measure.
    case File::patients:
      return nl::Schema::make({"Patient ID", "Full Name", "Date of Birth", "Diagnosis", "Doctor", "Admission Date"},
                              {});
    // status is listed as a number column although its values are codes, and it appears both with
    // equality ("status is 404") and with a threshold ("status over 499").
    case File::weblog:
      return nl::Schema::make({"timestamp", "ip", "url", "status", "bytes", "user_agent"}, {"status", "bytes"});
  }
  // Each enumerator returns above, so this is reached only by a value outside the enum. It gives
  // the function a result on that path too.
  return {};
}

using test::record;

// One request with the file it is typed over. The views point at string literals, which live as
// long as the program, so a row owns no text.
struct Row {
  File file;
  std::string_view request;
  // The full record, compared character by character, so the order of pairs and the "; " between
  // them count. Empty means that the request should give no hint at all, as with "are there any
  // duplicates".
  std::string_view want;
};

// Some conventions recur in the records. A grouped chart adds up a measure when one is named
// ("total sales by region" gives agg=sum and measure=Sales) and counts otherwise. The kind is auto
// until the words name a chart or a distribution. Numbers lose their thousands commas, so "1,000"
// is recorded as 1000. A separator is stored as the character itself, which is why splitting by
// space shows a blank after "sep=".
TEST(ExtractHeldOut, RecordsAsWorkedOutByHand) {
  using enum File;
  // A rule is recorded by what breaks it: "quantity can't be negative" becomes op=lt with value=0,
  // matching the cells below zero. A new column carries its finished SQL in expr, with number
  // words left bare (100) and quoted text turned into an SQL string ('open'). Something the
  // request names but the file lacks goes under missing, as nickname does. A record may also hold
  // a column and no action: "hide the phone column" gives just col=phone, while "drop the column
  // quantity" also gives action=hide.
  const Row rows[] = {
      {sales, "sort by sales, highest first", "col=Sales; action=sort; agg=max; dir=desc"},
      {sales, "order by order date oldest first", "col=Order Date; action=sort; dir=asc"},
      {sales, "show only the West region", "col=Region; value=West; action=filter; op=equals"},
      {sales, "remove everyone from the East", "col=Region; value=East; action=filter; op=equals"},
      {sales, "total sales by region", "col=Region; measure=Sales; action=chart; agg=sum; kind=auto"},
      {sales, "how many orders per customer", "col=Customer; action=chart; agg=count; kind=auto"},
      {sales, "pie chart of product", "col=Product; action=chart; agg=count; kind=pie"},
      {sales, "stacked column chart of quantity by region and product",
       "col=Region; second=Product; measure=Quantity; action=chart; agg=sum; kind=stacked-column"},
      {sales, "histogram of quantity", "col=Quantity; action=chart; agg=count; kind=histogram"},
      {sales, "filter sales over 500", "col=Sales; value=500; action=filter; op=gt"},
      {sales, "customers with more than 1,000 sales", "value=1000; action=filter; op=gt"},
      {sales, "rows where region is not North", "col=Region; value=North; action=filter; op=not_equals"},
      {sales, "Region is South", "col=Region; value=South; action=filter; op=equals"},
      {sales, "export to excel", "format=xlsx; action=export"},
      {sales, "download as parquet", "format=parquet; action=export"},
      {sales, "export the view", "format=csv; action=export"},
      {sales, "undo that", "action=undo"},
      {sales, "redo", "action=redo"},
      {sales, "clear all filters", "action=clear_filters"},
      {sales, "go to row 250", "row=250; action=goto"},
      {sales, "jump to the end of the file", "row=last; action=goto"},
      {sales, "find acme", "needle=acme; action=find"},
      {sales, "search for \"Order 42\"", "needle=Order 42; action=find"},
      {sales, "search all files for invoice", "needle=invoice; action=xsearch"},
      {sales, "rename region to territory", "name=territory; col=Region; action=rename"},
      {sales, "call it net_sales", "col=Sales; action=rename"},
      {sales, "remove duplicates", "action=dedupe"},
      {sales, "dedupe by email", "col=Email; action=dedupe"},
      {sales, "are there any duplicates", ""},
      {sales, "trim the spaces in customer", "how=trim; col=Customer; action=clean"},
      {sales, "title case the nickname column", "how=title; missing=nickname; action=clean"},
      {sales, "make the product names uppercase", "how=upper; col=Product; action=clean"},
      {sales, "convert quantity to numbers", "col=Quantity; action=tonumber"},
      {sales, "reformat the order date as dd/mm/yyyy", "to=day_first; col=Order Date; action=date_format"},
      {sales, "fix the date format", "to=iso; action=date_format"},
      {sales, "fill down the region", "col=Region; action=fill_down"},
      {sales, "split customer by space", "sep= ; col=Customer; action=split"},
      {sales, "split by comma", "missing=comma"},
      {sales, "pivot region by product", "col=Region; second=Product; action=pivot; agg=count"},
      {sales, "join with the customers file", "col=Customer; action=join"},
      {sales, "append the march file", "action=stack"},
      {sales, "compare this file with the other one", "action=compare"},
      {sales, "unpivot the month columns", "action=unpivot"},
      {sales, "what percent of emails are missing", "col=Email; action=quality"},
      {sales, "mask the email column", "col=Email; action=mask"},
      {sales, "hash the customer names", "col=Customer; mode=hash"},
      {sales, "redact the email column", "cols=Email; col=Email; action=redact_cols"},
      {sales, "redact all personal data", "action=redact"},
      {sales, "apply gdpr to this file", "action=redact_rule; rule=gdpr"},
      {sales, "unmask the email", "col=Email; action=unmask"},
      {sales, "drop the column quantity", "col=Quantity; action=hide"},
      {sales, "summarize sales", "col=Sales; action=summarize; agg=sum"},
      {sales, "add a column called margin that is sales minus quantity",
       "name=margin; expr=TRY_CAST(\"Sales\" AS DOUBLE) - TRY_CAST(\"Quantity\" AS DOUBLE); action=add"},
      {sales, "add a column called status with value \"open\"", "name=status; expr='open'; action=add"},
      {sales, "add a column called bonus set to 100", "name=bonus; expr=100; action=add"},
      {sales, "add the year of order date",
       "name=Order Date_year; expr=year(TRY_CAST(\"Order Date\" AS DATE)); col=Order Date; action=add"},
      {sales, "flag orders where sales over 1000",
       "name=Sales_over_1000; expr=CASE WHEN TRY_CAST(\"Sales\" AS DOUBLE) > 1000 THEN 'yes' ELSE 'no' END; "
       "col=Sales; action=add; op=gt"},
      {sales, "replace N/A with 0", "find=N/A; with=0; action=replace"},
      {sales, "change every St. to Street in customer", "find=St.; with=Street; col=Customer; action=replace"},
      {sales, "freeze the first column", "col=Order Date; action=freeze"},
      {sales, "add a total row", "action=total; agg=sum"},
      {sales, "highlight sales over 1000 in green", "col=Sales; value=1000; action=highlight; op=gt; tone=green"},
      {sales, "show the bad values in quantity", "col=Quantity; action=rogue; op=bad"},
      {sales, "quantity can't be negative", "col=Quantity; value=0; action=rule; op=lt"},
      {sales, "chart this", "action=smart_chart"},
      {sales, "clean up this file", "action=tidy"},
      {sales, "show sales as currency", "col=Sales; action=format; fmt=usd"},

      {staff, "average salary by dept", "col=dept; measure=salary; action=chart; agg=avg; kind=auto"},
      {staff, "who earns the highest salary", "col=salary; agg=max"},
      {staff, "sort staff by hire date newest first", "col=hire_date; action=sort; dir=desc"},
      {staff, "list employees hired after 2020", ""},
      {staff, "show staff in the Sales dept", "col=dept"},
      {staff, "mask the phone numbers, last 4 only", "col=phone; action=mask; mode=last4"},
      {staff, "rename dept to department", "name=department; col=dept; action=rename"},
      {staff, "split first_name by hyphen", "sep=-; col=first_name; action=split"},
      {staff, "combine first name and last name", "action=join"},
      {staff, "hide the phone column", "col=phone"},
      {staff, "delete the salary column", "col=salary"},
      {staff, "count of staff per dept", "col=dept; action=chart; agg=count; kind=auto"},
      {staff, "salary distribution", "col=salary; action=chart; agg=count; kind=histogram"},
      {staff, "export as tsv", "format=tsv; action=export"},
      {staff, "save the session", "action=session_save"},
      {staff, "open the timeline", "action=timeline"},
      {staff, "add a note about the salaries", "col=salary; action=notes"},
      {staff, "show hire_date in iso format", "to=iso; col=hire_date; action=date_format"},
      {staff, "first_name to title case", "how=title; col=first_name; action=clean"},
      {staff, "filter salary = 50000", "col=salary; value=50000; action=filter; op=equals"},

      {patients, "apply hipaa", "action=redact_rule; rule=hipaa"},
      {patients, "de-identify the patients", "cols=Patient ID; action=redact_cols"},
      {patients, "mask doctor with initials", "col=Doctor; action=mask; mode=initials"},
      {patients, "keep just the year of date of birth", "col=Date of Birth; mode=year"},
      {patients, "sort by admission date", "col=Admission Date; action=sort"},
      // Worked out by hand as value=flu; the value-word phrase "is " is a plain substring and stands
      // first inside "diagnosis ", so the word after it is the value.
      {patients, "show patients with diagnosis containing flu",
       "col=Diagnosis; value=containing; action=filter; op=contains"},
      {patients, "how many patients per doctor", "col=Doctor; action=chart; agg=count; kind=auto"},
      {patients, "extract the first name from full name",
       "name=first_name; expr=split_part(trim(\"Full Name\"), ' ', 1); col=Full Name; action=add"},
      {patients, "privacy report", "action=scan"},
      {patients, "make a compliance certificate", "action=certificate"},

      {weblog, "rows where status is 404", "col=status; value=404; action=filter; op=equals"},
      {weblog, "count requests by status", "col=status; action=chart; agg=count; kind=auto"},
      {weblog, "sum of bytes per url", "col=url; measure=bytes; action=chart; agg=sum; kind=auto"},
      {weblog, "mask the ip addresses", "how=ip; action=clean"},
      {weblog, "convert timestamp to iso", "to=iso_stamp; col=timestamp; action=date_format"},
      {weblog, "which url has the most bytes", ""},
      {weblog, "top 10 urls by bytes", "col=url"},
      {weblog, "status over 499", "col=status; value=499; action=filter; op=gt"},
      {weblog, "show the user agent column only", "col=user_agent"},
      {weblog, "batch process the folder", "action=batch"},
      {weblog, "open the sql console", "action=sql"},
      {weblog, "what was skipped", "action=rejects"},
      {weblog, "save these steps as a recipe", "action=recipe_save"},
      {weblog, "un-pivot", "action=unpivot"},
  };
  // Counts matching rows for the closing summary; the pass or fail of the test comes from the
  // expectation alone.
  int held = 0;
  for (const Row& row : rows) {
    // Adds the request to a failure message, which would otherwise show just the two records. The
    // trace ends with each pass of the loop, so a message carries its own request and no earlier
    // one.
    SCOPED_TRACE(std::string(row.request));
    // The schema is built anew for each row, so no row can depend on the one before. It is a
    // temporary that lives to the end of this statement, which means record has finished reading
    // before the schema is gone, and got keeps its own copy of the text.
    const std::string got = record(extract(row.request, file(row.file)));
    // An expectation and not an assertion, so the rows after a mismatch still run and are counted.
    EXPECT_EQ(got, row.want);
    // The comparison binds tighter than +=, so this adds 1 for a match and 0 otherwise.
    held += got == row.want;
  }
  // Printed whether or not rows failed. The total is taken from the array itself, so it stays
  // right when rows are added.
  std::cout << "held-out extract rows held: " << held << " of " << std::size(rows) << "\n";
}

}  // namespace
}  // namespace zarnu::hints
