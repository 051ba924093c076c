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
        <source>Varnel</source>
        <translation>وارنل</translation>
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
        <source>&amp;About</source>
        <translation>&amp;درباره</translation>
    </message>
    <message>
        <source>A&amp;uto Update</source>
        <translation>به‌روزرسانی &amp;خودکار</translation>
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
        <source>The program could not write to file!</source>
        <translation>برنامه نتوانست در پرونده بنویسد!</translation>
    </message>
</context>
</TS>
