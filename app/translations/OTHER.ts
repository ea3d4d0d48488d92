<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AppFolders</name>
    <message>
        <source>The folder %1 is a link to %2, which belongs to someone else.</source>
        <translation>文件夹 %1 是指向 %2 的链接，而该文件夹属于其他用户。</translation>
    </message>
    <message>
        <source>The folder %1 is a link to %2, which others may write.</source>
        <translation>文件夹 %1 是指向 %2 的链接，而其他人可以写入该文件夹。</translation>
    </message>
</context>
<context>
    <name>CsvExport</name>
    <message>
        <source>It is a symbolic link.</source>
        <translation>这是一个符号链接。</translation>
    </message>
    <message>
        <source>No program reads the FIFO.</source>
        <translation>没有程序在读取该 FIFO。</translation>
    </message>
    <message>
        <source>The table was cleared meanwhile.</source>
        <translation>导出期间表格已被清空。</translation>
    </message>
    <message>
        <source>It belongs to the user %1.</source>
        <translation>它属于用户 %1。</translation>
    </message>
</context>
<context>
    <name>DMMChart</name>
    <message>
        <source>Zoomed: show all</source>
        <translation>已缩放：显示全部</translation>
    </message>
    <message>
        <source>The chart shows part of the readings. Shows all of them again, as a click or a double-click on the chart does.</source>
        <translation>图表只显示部分读数。点击此处重新显示全部读数，单击或双击图表也可以。</translation>
    </message>
    <message>
        <source>The chart has no size to draw.</source>
        <translation>图表没有可绘制的尺寸。</translation>
    </message>
    <message>
        <source>The name ends in no picture format (.jpg, .png, .svg).</source>
        <translation>文件名的后缀不是图片格式（.jpg、.png、.svg）。</translation>
    </message>
</context>
<context>
    <name>DlgDeviceSelect</name>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>IC:</source>
        <translation>芯片：</translation>
    </message>
    <message>
        <source>Zarnik</source>
        <translation>Zarnik</translation>
    </message>
    <message>
        <source>Tamrix</source>
        <translation>Tamrix</translation>
    </message>
    <message>
        <source>Devices:</source>
        <translation>设备：</translation>
    </message>
    <message>
        <source>Device List</source>
        <translation>设备列表</translation>
    </message>
</context>
<context>
    <name>FileProgressDialog</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>LimitsDialog</name>
    <message>
        <source>Beep at each excursion</source>
        <translation>每次越限时蜂鸣</translation>
    </message>
    <message>
        <source>Limits of %1</source>
        <translation>%1 的限值</translation>
    </message>
    <message>
        <source>Values in %1; empty for no limit.</source>
        <translation>数值单位为 %1；留空表示无限值。</translation>
    </message>
    <message>
        <source>Low limit</source>
        <translation>下限</translation>
    </message>
    <message>
        <source>High limit</source>
        <translation>上限</translation>
    </message>
    <message>
        <source>Hysteresis</source>
        <translation>回差</translation>
    </message>
</context>
<context>
    <name>MeterLogger</name>
    <message>
        <source>cannot write the output: %1</source>
        <translation>无法写入输出：%1</translation>
    </message>
    <message>
        <source>the bridge was removed; %1 lines written</source>
        <translation type="vanished">桥接器已移除；已写入 %1 行</translation>
    </message>
    <message>
        <source>the bridge %1 was removed; %2 lines written</source>
        <translation>桥接器 %1 已移除；已写入 %2 行</translation>
    </message>
    <message>
        <source>%1 MQTT messages were not delivered to the broker</source>
        <translation>%1 条 MQTT 消息未送达代理服务器</translation>
    </message>
</context>
<context>
    <name>MqttPublisher</name>
    <message>
        <source>cannot create an MQTT client</source>
        <translation>无法创建 MQTT 客户端</translation>
    </message>
    <message>
        <source>cannot set up TLS for the MQTT broker: %1</source>
        <translation>无法为 MQTT 代理服务器设置 TLS：%1</translation>
    </message>
    <message>
        <source>cannot connect to the MQTT broker %1:%2: %3</source>
        <translation>无法连接 MQTT 代理服务器 %1:%2：%3</translation>
    </message>
    <message>
        <source>the MQTT broker %1:%2 is not reachable (%3); retrying</source>
        <translation>无法访问 MQTT 代理服务器 %1:%2（%3）；正在重试</translation>
    </message>
    <message>
        <source>cannot start the MQTT client: %1</source>
        <translation type="vanished">无法启动 MQTT 客户端：%1</translation>
    </message>
    <message>
        <source>the MQTT queue of %1 is full (%2 readings); dropping the oldest</source>
        <translation>%1 的 MQTT 队列已满（%2 个读数）；正在丢弃最早的读数</translation>
    </message>
    <message>
        <source>an MQTT message to %1 was refused: %2</source>
        <translation>发往 %1 的 MQTT 消息被拒绝：%2</translation>
    </message>
    <message>
        <source>the MQTT broker %1:%2 refused the connection: %3</source>
        <translation>MQTT 代理服务器 %1:%2 拒绝了连接：%3</translation>
    </message>
    <message>
        <source>%1 oldest readings of %2 were dropped while the broker was away</source>
        <translation>代理服务器不可用期间丢弃了 %2 最早的 %1 个读数</translation>
    </message>
    <message>
        <source>lost the MQTT broker %1:%2 (%3); retrying</source>
        <translation>与 MQTT 代理服务器 %1:%2 的连接已断开（%3）；正在重试</translation>
    </message>
    <message>
        <source>reconnected to the MQTT broker %1:%2 for %3</source>
        <translation>已为 %3 重新连接 MQTT 代理服务器 %1:%2</translation>
    </message>
    <message>
        <source>connected to the MQTT broker %1:%2 for %3</source>
        <translation>已为 %3 连接 MQTT 代理服务器 %1:%2</translation>
    </message>
</context>
<context>
    <name>OptionDialog</name>
    <message>
        <source>Options</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Infinite</source>
        <translation>无限</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>English</source>
        <translation>英文</translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>中文</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Sample points</source>
        <translation>采样点数</translation>
    </message>
    <message>
        <source>Sample rate</source>
        <translation>采样间隔</translation>
    </message>
    <message>
        <source>Skip repeat reading</source>
        <translation>跳过重复读数</translation>
    </message>
    <message>
        <source>Please restart application for translation to take effect.</source>
        <translation>请重新启动应用程序以使翻译生效。</translation>
    </message>
    <message>
        <source>%1 (with AC+DC)</source>
        <translation>%1（带 AC+DC）</translation>
    </message>
    <message>
        <source>Meter</source>
        <translation>仪表</translation>
    </message>
    <message>
        <source>Show milliseconds</source>
        <translation>显示毫秒</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>Reconnect when the cable comes back</source>
        <translation>电缆接回时自动重新连接</translation>
    </message>
    <message>
        <source>Export analysis columns</source>
        <translation>导出分析列</translation>
    </message>
    <message>
        <source>Exported and saved files get the columns ISO Time, Base Value, Base Unit and Flags after the six of the table.</source>
        <translation>导出和保存的文件在表格的六列之后加上 ISO Time、Base Value、Base Unit 和 Flags 列。</translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>是(&amp;Y)</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>否(&amp;N)</translation>
    </message>
</context>
<context>
    <name>ReadFile</name>
    <message>
        <source>Not a regular file</source>
        <translation>不是普通文件</translation>
    </message>
</context>
<context>
    <name>RecordImport</name>
    <message>
        <source>a quote inside a field that is not quoted</source>
        <translation>未加引号的字段中含有引号</translation>
    </message>
    <message>
        <source>a line break inside a field that is not quoted</source>
        <translation>未加引号的字段中含有换行</translation>
    </message>
    <message>
        <source>a quote that is never closed</source>
        <translation>引号没有闭合</translation>
    </message>
    <message>
        <source>text after a closing quote</source>
        <translation>闭合引号后还有文字</translation>
    </message>
    <message>
        <source>the header is not %1</source>
        <translation>表头不是 %1</translation>
    </message>
    <message>
        <source>%1 fields instead of %2</source>
        <translation>有 %1 个字段，应为 %2 个</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a row number</source>
        <translation>“%1”不是行号</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a time as yyyy-MM-dd hh:mm:ss[.zzz]</source>
        <translation>“%1”不是 yyyy-MM-dd hh:mm:ss[.zzz] 格式的时间</translation>
    </message>
    <message>
        <source>a line longer than %1 bytes</source>
        <translation>一行超过 %1 字节</translation>
    </message>
    <message>
        <source>a control character (0x%1)</source>
        <translation>一个控制字符 (0x%1)</translation>
    </message>
    <message>
        <source>bytes that are not UTF-8</source>
        <translation>不是 UTF-8 的字节</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an ISO 8601 time</source>
        <translation>“%1”不是 ISO 8601 时间</translation>
    </message>
    <message>
        <source>&quot;%1&quot; are not the flags of a reading</source>
        <translation>“%1”不是读数的标记</translation>
    </message>
</context>
<context>
    <name>RecordJournal</name>
    <message>
        <source>The folder %1 cannot be made.</source>
        <translation>无法创建文件夹 %1。</translation>
    </message>
    <message>
        <source>The journal left by an earlier run cannot be moved aside.</source>
        <translation>无法移开上次运行留下的记录日志。</translation>
    </message>
    <message>
        <source>It was written in a newer format (%1).</source>
        <translation>它是以较新的格式 (%1) 写入的。</translation>
    </message>
    <message>
        <source>It holds no readings.</source>
        <translation>其中没有读数。</translation>
    </message>
</context>
<context>
    <name>Recording</name>
    <message>
        <source>The journal cannot be written: %1</source>
        <translation>无法写入记录日志：%1</translation>
    </message>
    <message>
        <source>The %1 %2 readings before these could not be saved to %3: %4</source>
        <translation>此前的 %1 个 %2 读数无法保存到 %3：%4</translation>
    </message>
    <message>
        <source>Back within the limits: %1</source>
        <translation>回到限值之内：%1</translation>
    </message>
    <message>
        <source>Above the limit %1: %2</source>
        <translation>高于限值 %1：%2</translation>
    </message>
    <message>
        <source>Below the limit %1: %2</source>
        <translation>低于限值 %1：%2</translation>
    </message>
</context>
<context>
    <name>RecordingFolder</name>
    <message>
        <source>the folder cannot be created</source>
        <translation>无法创建文件夹</translation>
    </message>
    <message>
        <source>the file cannot be written</source>
        <translation>无法写入文件</translation>
    </message>
    <message>
        <source>every name for it is taken</source>
        <translation>所有可用的文件名都已被占用</translation>
    </message>
</context>
<context>
    <name>TablePrinter</name>
    <message>
        <source>Showing pages %1–%2 of %3; choose the pages to print in the print dialog.</source>
        <translation>显示第 %1–%2 页，共 %3 页；请在打印对话框中选择要打印的页。</translation>
    </message>
</context>
<context>
    <name>Widget</name>
    <message>
        <source>Toolbar</source>
        <translation>工具栏</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>命令</translation>
    </message>
    <message>
        <source>Chart</source>
        <translation>图表</translation>
    </message>
    <message>
        <source>LCD</source>
        <translation>LCD 显示</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>记录</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Documentation</source>
        <translation>文档</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Print</source>
        <translation>打印</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Manual</source>
        <translation>手动</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>导入</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>测试</translation>
    </message>
    <message>
        <source>Test1</source>
        <translation>测试1</translation>
    </message>
    <message>
        <source>Test2</source>
        <translation>测试2</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>Rel</source>
        <translation>相对值</translation>
    </message>
    <message>
        <source>Hz %</source>
        <translation>Hz %</translation>
    </message>
    <message>
        <source>Hold</source>
        <translation>保持</translation>
    </message>
    <message>
        <source>Light</source>
        <translation>背光</translation>
    </message>
    <message>
        <source>PEAK Max/Min
</source>
        <translation>峰值 最大/最小
</translation>
    </message>
    <message>
        <source>Exit PEAK Max/Min
</source>
        <translation>退出峰值 最大/最小
</translation>
    </message>
    <message>
        <source>Max/Min</source>
        <translation>最大/最小</translation>
    </message>
    <message>
        <source>Exit Max /Min
</source>
        <translation>退出最大/最小
</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>选择</translation>
    </message>
    <message>
        <source>No.</source>
        <translation>序号</translation>
    </message>
    <message>
        <source>Date/Time</source>
        <translation>日期/时间</translation>
    </message>
    <message>
        <source>Function</source>
        <translation>功能</translation>
    </message>
    <message>
        <source>Range</source>
        <translation>量程</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>数值</translation>
    </message>
    <message>
        <source>Unit</source>
        <translation>单位</translation>
    </message>
    <message>
        <source>Can not open file.</source>
        <translation>无法打开文件。</translation>
    </message>
    <message>
        <source>Failed to open device.</source>
        <translation>打开设备失败。</translation>
    </message>
    <message>
        <source>A meter cable is attached (%1), but this user may not open it. Install the udev rule 70-meterdesk.rules as the README describes, then replug the cable.</source>
        <translation>已连接仪表数据线（%1），但当前用户无权打开它。请按 README 的说明安装 udev 规则 70-meterdesk.rules，然后重新插拔数据线。</translation>
    </message>
    <message>
        <source>Are you sure you want to delete this data?</source>
        <translation>确定要删除这些数据吗？</translation>
    </message>
    <message>
        <source>Export the data to a CSV file.</source>
        <translation>将数据导出为 CSV 文件。</translation>
    </message>
    <message>
        <source>The datas is exported successfully.<byte value="xd"/>
Do you want to open this file?</source>
        <translation>数据导出成功。<byte value="xd"/>
是否打开此文件？</translation>
    </message>
    <message>
        <source>The datas is exported failed.</source>
        <translation>数据导出失败。</translation>
    </message>
    <message>
        <source>Export the chart to a JPEG file.</source>
        <translation>将图表导出为 JPEG 文件。</translation>
    </message>
    <message>
        <source>Exporting the data to %1 ...</source>
        <translation>正在将数据导出到 %1 ...</translation>
    </message>
    <message>
        <source>The chart could not be saved to %1.</source>
        <translation>无法将图表保存到 %1。</translation>
    </message>
    <message>
        <source>Manual</source>
        <comment>user manual</comment>
        <translation>手册</translation>
    </message>
    <message>
        <source>Export...</source>
        <translation>导出...</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>丢弃</translation>
    </message>
    <message>
        <source>No connection</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>Record the readings</source>
        <translation>记录读数</translation>
    </message>
    <message>
        <source>Pause recording; the LCD goes on showing the meter</source>
        <translation>暂停记录；LCD 继续显示仪表读数</translation>
    </message>
    <message>
        <source>The file %1 was not found.</source>
        <translation>未找到文件 %1。</translation>
    </message>
    <message>
        <source>No program was found to open %1. Open the file yourself.</source>
        <translation>未找到可打开 %1 的程序。请自行打开该文件。</translation>
    </message>
    <message>
        <source>Saved %1 %2 readings to %3</source>
        <translation>已将 %1 个 %2 读数保存到 %3</translation>
    </message>
    <message>
        <source>The %1 %2 readings could not be saved to %3: %4.</source>
        <translation>无法将 %1 个 %2 读数保存到 %3：%4。</translation>
    </message>
    <message>
        <source>Import a recording from a CSV file.</source>
        <translation>从 CSV 文件导入记录。</translation>
    </message>
    <message>
        <source>Importing the data from %1 ...</source>
        <translation>正在从 %1 导入数据...</translation>
    </message>
    <message>
        <source>%1 cannot be imported: line %2: %3.</source>
        <translation>无法导入 %1：第 %2 行：%3。</translation>
    </message>
    <message>
        <source>%1 cannot be read: %2.</source>
        <translation>无法读取 %1：%2。</translation>
    </message>
    <message>
        <source>Imported %1 readings from %2</source>
        <translation>已从 %2 导入 %1 个读数</translation>
    </message>
    <message>
        <source>The journal of the last recording cannot be read. It is kept as:</source>
        <translation>无法读取上次记录的日志。它已保存为：</translation>
    </message>
    <message>
        <source>The recording journal cannot be written: a crash would lose the readings.</source>
        <translation>无法写入记录日志：程序崩溃时读数将会丢失。</translation>
    </message>
    <message>
        <source>Copied the first %1 of %2 selected rows; Export saves them all.</source>
        <translation>已复制所选 %2 行中的前 %1 行；导出可保存全部行。</translation>
    </message>
    <message>
        <source>Reading the journal %1 ...</source>
        <translation>正在读取记录日志 %1 ...</translation>
    </message>
    <message>
        <source>Their journal is kept: the next start offers them again.</source>
        <translation>其记录日志已保留：下次启动时会再次提供这些读数。</translation>
    </message>
    <message>
        <source>%1 of them could not be written to the journal either: they are lost unless you export them now.</source>
        <translation>其中 %1 个读数也无法写入记录日志：除非现在导出，否则它们将会丢失。</translation>
    </message>
    <message>
        <source>Last run saved to %1</source>
        <translation>上次记录已保存到 %1</translation>
    </message>
    <message>
        <source>Recording the readings of a meter</source>
        <translation>正在记录万用表的读数</translation>
    </message>
    <message>
        <source>Restore takes them back into the table and the chart; recording then goes on with them in the same function.</source>
        <translation>“恢复”将这些读数放回表格和曲线图；之后在同一功能下继续记录到其中。</translation>
    </message>
    <message>
        <source>Restore</source>
        <translation>恢复</translation>
    </message>
    <message>
        <source>Restored %1 readings of the last recording</source>
        <translation>已恢复上次记录的 %1 个读数</translation>
    </message>
    <message>
        <source>Exported %1 readings of the last recording to %2</source>
        <translation>已将上次记录的 %1 个读数导出到 %2</translation>
    </message>
    <message>
        <source>The last recording did not end normally: %1 %2 readings from %3 to %4.</source>
        <translation>上次记录未正常结束：%1 个 %2 读数，从 %3 到 %4。</translation>
    </message>
    <message>
        <source>The last recording did not end normally: %1 readings (%2) from %3 to %4.</source>
        <translation>上次记录未正常结束：%1 个读数（%2），从 %3 到 %4。</translation>
    </message>
    <message>
        <source>Recordings</source>
        <translation>记录文件夹</translation>
    </message>
    <message>
        <source>Open the recordings folder</source>
        <translation>打开记录文件夹</translation>
    </message>
    <message>
        <source>The events of %1 could not be saved: %2</source>
        <translation>%1 的事件无法保存：%2</translation>
    </message>
    <message>
        <source>Cable removed; %1 readings kept</source>
        <translation>电缆已拔出；已保留 %1 个读数</translation>
    </message>
    <message>
        <source>Cable back; recording goes on</source>
        <translation>电缆已接回；继续记录</translation>
    </message>
    <message>
        <source>The meter replies again</source>
        <translation>仪表恢复应答</translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation>统计</translation>
    </message>
    <message>
        <source>Count</source>
        <translation>数量</translation>
    </message>
    <message>
        <source>Minimum</source>
        <translation>最小值</translation>
    </message>
    <message>
        <source>Maximum</source>
        <translation>最大值</translation>
    </message>
    <message>
        <source>Mean</source>
        <translation>平均值</translation>
    </message>
    <message>
        <source>Std. deviation</source>
        <translation>标准差</translation>
    </message>
    <message>
        <source>First</source>
        <translation>首次</translation>
    </message>
    <message>
        <source>Last</source>
        <translation>末次</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>时长</translation>
    </message>
    <message>
        <source>Overloads</source>
        <translation>过载</translation>
    </message>
    <message>
        <source>Excursions</source>
        <translation>越限次数</translation>
    </message>
    <message>
        <source>Time outside limits</source>
        <translation>越限时间</translation>
    </message>
    <message>
        <source>Run</source>
        <translation>本次记录</translation>
    </message>
    <message>
        <source>Visible range</source>
        <translation>可见范围</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Copy the figures as text</source>
        <translation>将数据复制为文本</translation>
    </message>
    <message>
        <source>Statistics of the run and of the chart&apos;s visible range</source>
        <translation>本次记录及图表可见范围的统计</translation>
    </message>
    <message>
        <source>%1 at %2</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>Limits</source>
        <translation>限值</translation>
    </message>
    <message>
        <source>Low and high limits of the current function</source>
        <translation>当前功能的下限和上限</translation>
    </message>
    <message>
        <source>MeterDesk: %1 above %2</source>
        <translation>MeterDesk：%1 高于 %2</translation>
    </message>
    <message>
        <source>MeterDesk: %1 below %2</source>
        <translation>MeterDesk：%1 低于 %2</translation>
    </message>
    <message>
        <source>%1 at %2, limit %3</source>
        <translation>%2 时为 %1，限值 %3</translation>
    </message>
    <message>
        <source>No function yet: limits are set per function once a reading has come.</source>
        <translation>尚无功能：收到读数后才能按功能设置限值。</translation>
    </message>
    <message>
        <source>%1: no readings, recording paused</source>
        <translation>%1：无读数，记录已暂停</translation>
    </message>
    <message>
        <source>%1: no readings, the cable was removed</source>
        <translation>%1：无读数，数据线已拔出</translation>
    </message>
    <message>
        <source>%1: no readings, the meter did not reply</source>
        <translation>%1：无读数，仪表无应答</translation>
    </message>
    <message>
        <source>%1: no readings</source>
        <translation>%1：无读数</translation>
    </message>
    <message>
        <source>JPEG File, twice the size(*.jpg)</source>
        <translation>JPEG 文件，两倍尺寸(*.jpg)</translation>
    </message>
    <message>
        <source>PNG File(*.png)</source>
        <translation>PNG 文件(*.png)</translation>
    </message>
    <message>
        <source>PNG File, twice the size(*.png)</source>
        <translation>PNG 文件，两倍尺寸(*.png)</translation>
    </message>
    <message>
        <source>SVG Drawing(*.svg)</source>
        <translation>SVG 矢量图(*.svg)</translation>
    </message>
    <message>
        <source>Saved the chart to %1</source>
        <translation>图表已保存到 %1</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Its journal cannot be moved aside, so it is offered where it is: %1</source>
        <translation>其日志无法移开，因此在原位置提供：%1</translation>
    </message>
    <message>
        <source>The recording journal is written again.</source>
        <translation>记录日志已恢复写入。</translation>
    </message>
</context>
<context>
    <name>WindowStatus</name>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1: %2, %3</source>
        <translation>%1: %2, %3</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>No connection</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>Rows: %1</source>
        <translation>行数: %1</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>正在记录</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source>Stopped: %1 sample points reached</source>
        <translation>已停止：已达到 %1 个采样点</translation>
    </message>
    <message>
        <source>The meter looks like an AC+DC model: choose %1 as the Meter in Options.</source>
        <translation>该仪表似乎是 AC+DC 型号：请在选项中将仪表选为 %1。</translation>
    </message>
    <message>
        <source>Not recording: Sample points is %1 with Infinite off</source>
        <translation>未在记录：采样点数为 %1 且未选择无限</translation>
    </message>
    <message>
        <source>The recording journal on disk; it is removed when the recording is deleted or the program closes.</source>
        <translation>磁盘上的记录日志；删除记录或关闭程序时将其移除。</translation>
    </message>
    <message>
        <source>Journal: %1</source>
        <translation>日志：%1</translation>
    </message>
    <message>
        <source>AC+DC meters (table B)</source>
        <translation>带 AC+DC 的仪表（B 表）</translation>
    </message>
    <message>
        <source>meters without AC+DC (table A)</source>
        <translation>不带 AC+DC 的仪表（A 表）</translation>
    </message>
    <message>
        <source>Meter family not yet known (table A assumed)</source>
        <translation>仪表系列尚未确定（假定为 A 表）</translation>
    </message>
    <message>
        <source>Meter family not yet known (table B remembered)</source>
        <translation>仪表系列尚未确定（沿用记住的 B 表）</translation>
    </message>
    <message>
        <source>Meter family not yet known (table A remembered)</source>
        <translation>仪表系列尚未确定（沿用记住的 A 表）</translation>
    </message>
    <message>
        <source>Meter family: %1</source>
        <translation>仪表系列：%1</translation>
    </message>
    <message>
        <source>With the Meter set to Automatic, a reply that only one table has tells the family; it is remembered for the cable.</source>
        <translation>仪表设为“自动”时，只有一个表包含的回复即可确定仪表系列；该系列会为这根数据线记住。</translation>
    </message>
    <message>
        <source>The meter looks like a model without AC+DC: choose %1 as the Meter in Options.</source>
        <translation>该仪表似乎是不带 AC+DC 的型号：请在选项中将仪表选为 %1。</translation>
    </message>
    <message>
        <source>Cable removed at %1; %2 readings kept</source>
        <translation>电缆于 %1 拔出；已保留 %2 个读数</translation>
    </message>
    <message>
        <source>Cable removed at %1, back at %2</source>
        <translation>电缆于 %1 拔出，%2 接回</translation>
    </message>
    <message>
        <source>No reply from the meter since %1</source>
        <translation>自 %1 起仪表无应答</translation>
    </message>
    <message>
        <source>Low disk space: %1 free for %2</source>
        <translation>磁盘空间不足：%2 仅剩 %1</translation>
    </message>
    <message>
        <source>Above %1 since %2</source>
        <translation>自 %2 起高于 %1</translation>
    </message>
    <message>
        <source>Below %1 since %2</source>
        <translation>自 %2 起低于 %1</translation>
    </message>
    <message>
        <source>Journal: %1 readings wait to be written</source>
        <translation>日志：%1 个读数等待写入</translation>
    </message>
</context>
</TS>
