<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fa_IR" sourcelanguage="en">
<context>
    <name>LogTable</name>
    <message>
        <source>Start Time</source>
        <translation>زمان شروع</translation>
    </message>
    <message>
        <source>Con. Name</source>
        <translation>نام اتصال</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>نام کاربری</translation>
    </message>
    <message>
        <source>Phone #</source>
        <translation>شمارهٔ تلفن</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>مدت</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>دریافتی</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>ارسالی</translation>
    </message>
    <message>
        <source>Speed</source>
        <translation>سرعت</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>دستگاه</translation>
    </message>
    <message>
        <source>Dev. Name</source>
        <translation>نام دستگاه</translation>
    </message>
</context>
<context>
    <name>QGuiApplication</name>
    <message>
        <source>QT_LAYOUT_DIRECTION</source>
        <translation>RTL</translation>
    </message>
</context>
<context>
    <name>RowExport</name>
    <message>
        <source>Export rows as CSV</source>
        <translation>صدور سطرها به CSV</translation>
    </message>
    <message>
        <source>CSV Files (*.csv)</source>
        <translation>پرونده‌های CSV (*.csv)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>خطا</translation>
    </message>
    <message>
        <source>The rows could not be written to the file.</source>
        <translation>سطرها در پرونده نوشته نشدند.</translation>
    </message>
    <message>
        <source>Exporting %1 rows…</source>
        <translation>در حال صدور %1 ردیف…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>لغو</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Make a &amp;Query</source>
        <translation>ساخت &amp;پرس‌وجو</translation>
    </message>
    <message>
        <source>&amp;Hijri Date</source>
        <translation>تاریخ &amp;هجری</translation>
    </message>
    <message>
        <source>Windows Username:</source>
        <translation>نام کاربری ویندوز:</translation>
    </message>
    <message>
        <source>Last Update : </source>
        <translation>آخرین به‌روزرسانی: </translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;گشودن</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;بستن</translation>
    </message>
    <message>
        <source>Used Time :</source>
        <translation>زمان مصرفی:</translation>
    </message>
    <message>
        <source>Sent:</source>
        <translation>ارسالی:</translation>
    </message>
    <message>
        <source>Received:</source>
        <translation>دریافتی:</translation>
    </message>
</context>
<context>
    <name>TQueryForm</name>
    <message>
        <source>Query ...</source>
        <translation>پرس‌وجو...</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>نام کاربری</translation>
    </message>
    <message>
        <source>Connection Name</source>
        <translation>نام اتصال</translation>
    </message>
    <message>
        <source>Phone Number</source>
        <translation>شمارهٔ تلفن</translation>
    </message>
    <message>
        <source>Phone Starting With</source>
        <translation>تلفن آغازشده با</translation>
    </message>
    <message>
        <source>Device Type</source>
        <translation>نوع دستگاه</translation>
    </message>
    <message>
        <source>Device Name</source>
        <translation>نام دستگاه</translation>
    </message>
    <message>
        <source>Period Selection</source>
        <translation>انتخاب بازه</translation>
    </message>
    <message>
        <source>&amp;Hijri Date</source>
        <translation>تاریخ &amp;هجری</translation>
    </message>
    <message>
        <source>&amp;Search</source>
        <translation>&amp;جست‌وجو</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;انصراف</translation>
    </message>
    <message>
        <source>Since :</source>
        <translation>از:</translation>
    </message>
    <message>
        <source>Until :</source>
        <translation>تا:</translation>
    </message>
</context>
<context>
    <name>TUsageForm</name>
    <message>
        <source>Usage</source>
        <translation>مصرف</translation>
    </message>
    <message>
        <source>&amp;Periods:</source>
        <translation>&amp;دوره‌ها:</translation>
    </message>
    <message>
        <source>Days</source>
        <translation>روزها</translation>
    </message>
    <message>
        <source>Months</source>
        <translation>ماه‌ها</translation>
    </message>
    <message>
        <source>&amp;Save Chart…</source>
        <translation>&amp;ذخیرهٔ نمودار…</translation>
    </message>
</context>
<context>
    <name>UsageChart</name>
    <message>
        <source>Received</source>
        <translation>دریافتی</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>ارسالی</translation>
    </message>
    <message>
        <source>Connected time</source>
        <translation>زمان اتصال</translation>
    </message>
    <message>
        <source>Bytes per month</source>
        <translation>بایت در هر ماه</translation>
    </message>
    <message>
        <source>Bytes per day</source>
        <translation>بایت در هر روز</translation>
    </message>
    <message>
        <source>Connected time per month</source>
        <translation>زمان اتصال در هر ماه</translation>
    </message>
    <message>
        <source>Connected time per day</source>
        <translation>زمان اتصال در هر روز</translation>
    </message>
    <message>
        <source>Solar Hijri calendar</source>
        <translation>تقویم هجری خورشیدی</translation>
    </message>
    <message>
        <source>Gregorian calendar</source>
        <translation>تقویم میلادی</translation>
    </message>
    <message>
        <source>%1, billing day %2</source>
        <translation>%1، روز صورت‌حساب %2</translation>
    </message>
    <message>
        <source>%1 days</source>
        <translation>%1 روز</translation>
    </message>
    <message>
        <source>%1 months</source>
        <translation>%1 ماه</translation>
    </message>
    <message>
        <source>%1 years</source>
        <translation>%1 سال</translation>
    </message>
    <message>
        <source> (%1 to %2: %3 of %4)</source>
        <translation> (%1 تا %2: %3 از %4)</translation>
    </message>
    <message>
        <source>Limit %1 (%2% used)</source>
        <translation>سقف %1 (%2% مصرف‌شده)</translation>
    </message>
    <message>
        <source>Jan</source>
        <translation>ژانویه</translation>
    </message>
    <message>
        <source>Feb</source>
        <translation>فوریه</translation>
    </message>
    <message>
        <source>Mar</source>
        <translation>مارس</translation>
    </message>
    <message>
        <source>Apr</source>
        <translation>آوریل</translation>
    </message>
    <message>
        <source>May</source>
        <translation>مه</translation>
    </message>
    <message>
        <source>Jun</source>
        <translation>ژوئن</translation>
    </message>
    <message>
        <source>Jul</source>
        <translation>ژوئیه</translation>
    </message>
    <message>
        <source>Aug</source>
        <translation>اوت</translation>
    </message>
    <message>
        <source>Sep</source>
        <translation>سپتامبر</translation>
    </message>
    <message>
        <source>Oct</source>
        <translation>اکتبر</translation>
    </message>
    <message>
        <source>Nov</source>
        <translation>نوامبر</translation>
    </message>
    <message>
        <source>Dec</source>
        <translation>دسامبر</translation>
    </message>
    <message>
        <source>Projected received</source>
        <translation>دریافتی پیش‌بینی‌شده</translation>
    </message>
    <message>
        <source>Projected total</source>
        <translation>مجموع پیش‌بینی‌شده</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1، %2</translation>
    </message>
</context>
<context>
    <name>Varscan</name>
    <message>
        <source>Varnel Viewer</source>
        <translation>نمایشگر وارنل</translation>
    </message>
</context>
<context>
    <name>varnel::TForm1</name>
    <message>
        <source>Make a &amp;Query</source>
        <translation>ساخت &amp;پرس‌وجو</translation>
    </message>
    <message>
        <source>Make &amp;Query</source>
        <translation>ساخت &amp;پرس‌وجو</translation>
    </message>
    <message>
        <source>&amp;Hijri Date</source>
        <translation>تاریخ &amp;هجری</translation>
    </message>
    <message>
        <source>&amp;Georgian Date</source>
        <translation>تاریخ &amp;میلادی</translation>
    </message>
    <message>
        <source>There is no Data File or Missing!</source>
        <translation>پروندهٔ داده‌ای نیست یا پیدا نشد!</translation>
    </message>
    <message>
        <source>Please open a file at first!</source>
        <translation>لطفاً نخست یک پرونده باز کنید!</translation>
    </message>
    <message>
        <source>Export rows as CSV…</source>
        <translation>صدور سطرها به CSV…</translation>
    </message>
    <message>
        <source>Usage…</source>
        <translation>مصرف…</translation>
    </message>
    <message>
        <source>Windows Username :   </source>
        <translation>نام کاربری ویندوز:   </translation>
    </message>
    <message>
        <source>Last Update:   </source>
        <translation>آخرین به‌روزرسانی:   </translation>
    </message>
    <message>
        <source>&amp;Show All</source>
        <translation>&amp;نمایش همه</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>خطا</translation>
    </message>
    <message>
        <source>The log file is gone; the rows are as last read.</source>
        <translation>پروندهٔ لاگ دیگر نیست؛ ردیف‌ها همان‌اند که آخرین بار خوانده شد.</translation>
    </message>
    <message>
        <source>The log file was rewritten; it has been read again.</source>
        <translation>پروندهٔ لاگ بازنویسی شد؛ دوباره خوانده شد.</translation>
    </message>
    <message>
        <source>The log file was cut short; it has been read again.</source>
        <translation>پروندهٔ لاگ کوتاه شد؛ دوباره خوانده شد.</translation>
    </message>
    <message>
        <source>The log file was replaced; it has been read again.</source>
        <translation>پروندهٔ لاگ جایگزین شد؛ دوباره خوانده شد.</translation>
    </message>
    <message>
        <source>%1 new connections shown.</source>
        <translation>%1 اتصال تازه نمایش داده شد.</translation>
    </message>
</context>
<context>
    <name>varnel::TOpenDialog</name>
    <message>
        <source>Varnel Files (*.VRD)</source>
        <translation>پرونده‌های وارنل (*.VRD)</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>گشودن</translation>
    </message>
</context>
<context>
    <name>varnel::TQueryForm</name>
    <message>
        <source>Failed to set calendar date or time</source>
        <translation>تنظیم تاریخ یا زمان تقویم ناموفق بود</translation>
    </message>
    <message>
        <source>&amp;Georgian Date</source>
        <translation>تاریخ &amp;میلادی</translation>
    </message>
    <message>
        <source>&amp;Hijri Date</source>
        <translation>تاریخ &amp;هجری</translation>
    </message>
    <message>
        <source>Invalid argument to date encode</source>
        <translation>این تاریخ در تقویم نمی‌گنجد</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>&apos;%1&apos; یک عدد صحیح معتبر نیست</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>خطا</translation>
    </message>
    <message>
        <source>Use Correct Date!</source>
        <translation>تاریخ درست وارد کنید!</translation>
    </message>
    <message>
        <source>Choose atleast one item for query!</source>
        <translation>دست‌کم یک مورد را برای پرس‌وجو برگزینید!</translation>
    </message>
</context>
<context>
    <name>varnel::TRowCopy</name>
    <message>
        <source>Copying %1 rows to the clipboard…</source>
        <translation>در حال رونوشت %1 ردیف به کلیپ‌بورد…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>لغو</translation>
    </message>
</context>
<context>
    <name>varnel::TUsageForm</name>
    <message>
        <source>Period</source>
        <translation>دوره</translation>
    </message>
    <message>
        <source>Connections</source>
        <translation>اتصال‌ها</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>مدت</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>دریافتی</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>ارسالی</translation>
    </message>
    <message>
        <source>%1 bytes (%2)</source>
        <translation>%1 بایت (%2)</translation>
    </message>
    <message>
        <source>%1
Connections: %2
Received: %3
Sent: %4
Connected time: %5</source>
        <translation>%1
اتصال‌ها: %2
دریافتی: %3
ارسالی: %4
زمان اتصال: %5</translation>
    </message>
    <message>
        <source>Save Chart</source>
        <translation>ذخیرهٔ نمودار</translation>
    </message>
    <message>
        <source>PNG Pictures (*.png)</source>
        <translation>تصویرهای PNG (*.png)</translation>
    </message>
    <message>
        <source>SVG Pictures (*.svg)</source>
        <translation>تصویرهای SVG (*.svg)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>خطا</translation>
    </message>
    <message>
        <source>The chart could not be saved.</source>
        <translation>نمودار ذخیره نشد.</translation>
    </message>
    <message>
        <source>Billing months (from day %1)</source>
        <translation>ماه‌های صورت‌حساب (از روز %1)</translation>
    </message>
</context>
</TS>
