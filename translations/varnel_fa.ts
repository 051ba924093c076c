<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fa_IR" sourcelanguage="en">
<context>
    <name>QGuiApplication</name>
    <message>
        <source>QT_LAYOUT_DIRECTION</source>
        <translation>RTL</translation>
    </message>
</context>
<context>
    <name>TAboutForm</name>
    <message>
        <source>About ...</source>
        <translation>درباره...</translation>
    </message>
    <message>
        <source>Varnel Version 2.2</source>
        <translation>وارنل نسخهٔ ۲٫۲</translation>
    </message>
    <message>
        <source>Develeoped By : </source>
        <translation>ساخته‌شده به دست: </translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;تأیید</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Failed to set data for &apos;%1&apos;</source>
        <translation>ذخیرهٔ داده برای «%1» ناموفق بود</translation>
    </message>
    <message>
        <source>Varnel has already been started.</source>
        <translation>وارنل از پیش اجرا شده است.</translation>
    </message>
    <message>
        <source>Could Not Configure Settings</source>
        <translation>تنظیمات ذخیره نشد</translation>
    </message>
    <message>
        <source>Varnel v2.2</source>
        <translation>وارنل نسخهٔ ۲٫۲</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>پنهان کردن</translation>
    </message>
    <message>
        <source>Connection Name:</source>
        <translation>نام اتصال:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>نام کاربری:</translation>
    </message>
    <message>
        <source>Duration:</source>
        <translation>مدت:</translation>
    </message>
    <message>
        <source>Speed:</source>
        <translation>سرعت:</translation>
    </message>
    <message>
        <source>Sent:</source>
        <translation>ارسالی:</translation>
    </message>
    <message>
        <source>Received:</source>
        <translation>دریافتی:</translation>
    </message>
    <message>
        <source>Phone Number:</source>
        <translation>شمارهٔ تلفن:</translation>
    </message>
    <message>
        <source>Device Type:</source>
        <translation>نوع دستگاه:</translation>
    </message>
    <message>
        <source>Device Name:</source>
        <translation>نام دستگاه:</translation>
    </message>
    <message>
        <source>The program could not write to file!</source>
        <translation>برنامه نتوانست در پرونده بنویسد!</translation>
    </message>
    <message>
        <source>Limit Used:</source>
        <translation>مصرف از سقف:</translation>
    </message>
    <message>
        <source>Varnel</source>
        <translation>وارنل</translation>
    </message>
    <message>
        <source>Varnel cannot make sure that it runs only once, and does not start: %1</source>
        <translation>وارنل نمی‌تواند مطمئن شود که تنها یک بار اجرا می‌شود و آغاز نمی‌شود: %1</translation>
    </message>
</context>
<context>
    <name>TUsageLimitForm</name>
    <message>
        <source>Usage Limit</source>
        <translation>سقف مصرف</translation>
    </message>
    <message>
        <source>Limit the &amp;volume per month to</source>
        <translation>محدود کردن &amp;حجم ماهانه به</translation>
    </message>
    <message>
        <source> GB</source>
        <translation> گیگابایت</translation>
    </message>
    <message>
        <source>received and sent</source>
        <translation>دریافتی و ارسالی</translation>
    </message>
    <message>
        <source>received only</source>
        <translation>فقط دریافتی</translation>
    </message>
    <message>
        <source>Limit the connected &amp;time per month to</source>
        <translation>محدود کردن &amp;زمان اتصال ماهانه به</translation>
    </message>
    <message>
        <source> hours</source>
        <translation> ساعت</translation>
    </message>
    <message>
        <source>The billing month starts on &amp;day</source>
        <translation>ماه صورت‌حساب از &amp;روز</translation>
    </message>
    <message>
        <source>Gregorian</source>
        <translation>میلادی</translation>
    </message>
    <message>
        <source>Solar Hijri</source>
        <translation>هجری شمسی</translation>
    </message>
    <message>
        <source>in the &amp;calendar</source>
        <translation>آغاز می‌شود، در &amp;تقویم</translation>
    </message>
</context>
<context>
    <name>UsageLimit</name>
    <message>
        <source>%1 of %2</source>
        <translation>%1 از %2</translation>
    </message>
    <message>
        <source>%1 (%2%)</source>
        <translation>%1 (%2٪)</translation>
    </message>
    <message>
        <source>, </source>
        <translation>، </translation>
    </message>
    <message>
        <source>Usage limit reached</source>
        <translation>سقف مصرف پر شد</translation>
    </message>
    <message>
        <source>%1% of the usage limit used</source>
        <translation>%1٪ از سقف مصرف به کار رفت</translation>
    </message>
    <message>
        <source>This month: %1.</source>
        <translation>این ماه: %1.</translation>
    </message>
</context>
<context>
    <name>varnel::TForm1</name>
    <message>
        <source>&amp;About</source>
        <translation>&amp;درباره</translation>
    </message>
    <message>
        <source>A&amp;uto Update</source>
        <translation>به‌روزرسانی &amp;خودکار</translation>
    </message>
    <message>
        <source>Usage &amp;Limit…</source>
        <translation>&amp;سقف مصرف…</translation>
    </message>
    <message>
        <source>&amp;Check for Update</source>
        <translation>&amp;جست‌وجوی به‌روزرسانی</translation>
    </message>
    <message>
        <source>&amp;Restore Status</source>
        <translation>نمایش &amp;وضعیت</translation>
    </message>
    <message>
        <source>Run &amp;Varscanner</source>
        <translation>&amp;اجرای وارسکن</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;بستن</translation>
    </message>
    <message>
        <source>Varnel</source>
        <translation>وارنل</translation>
    </message>
    <message>
        <source>Connection:   %1
Duration:   %2</source>
        <translation>اتصال:   %1
مدت:   %2</translation>
    </message>
    <message>
        <source>Not Connected.</source>
        <translation>متصل نیست.</translation>
    </message>
    <message>
        <source>
This Month:   </source>
        <translation>
این ماه:   </translation>
    </message>
    <message>
        <source>%1%</source>
        <translation>%1٪</translation>
    </message>
</context>
<context>
    <name>varnel::TUsageLimitForm</name>
    <message>
        <source>&amp;No Limit</source>
        <translation>&amp;بدون سقف</translation>
    </message>
    <message>
        <source>Not understood in the settings file, taken as missing: %1</source>
        <translation>در پروندهٔ تنظیمات فهمیده نشد و نبوده گرفته شد: %1</translation>
    </message>
</context>
</TS>
